#pragma once
// The enabled components of one kind on active objects, kept by the components themselves
// (on_enable / on_disable) so that the renderer visits them without walking the scene.
#include <cstdint>
#include <vector>

namespace platform::detail {

template <class T>
class Roster {
public:
    static std::vector<T*>& items() {
        static std::vector<T*> list;
        return list;
    }
    static void add(T* item) {
        if (item->roster_index_ >= 0) return;
        item->roster_index_ = static_cast<int>(items().size());
        items().push_back(item);
    }
    static void remove(T* item) {
        int i = item->roster_index_;
        if (i < 0) return;
        auto& list = items();
        list[static_cast<std::size_t>(i)] = list.back();
        list[static_cast<std::size_t>(i)]->roster_index_ = i;
        list.pop_back();
        item->roster_index_ = -1;
    }
    // Creation order, to break ties (camera depth) the same way every run.
    static std::uint64_t next_serial() {
        static std::uint64_t serial = 0;
        return ++serial;
    }
};

}  // namespace platform::detail
