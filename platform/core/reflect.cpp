/*
 * Looks up component types, their fields and operations, and resource loaders by key, for code
 * that knows them by name or by C++ type. Types enter through Registry::add and stay for the life
 * of the process, since nothing here removes them, so the raw pointers handed out by the finders
 * stay valid. by_name_ owns each TypeInfo and by_type_ points at the same object. Lookups that
 * find nothing return nullptr, so the caller has to check.
 */
#include "platform/core/reflect.hpp"

#include "platform/core/log.hpp"

namespace platform {

bool Value::operator==(const Value& o) const { return v == o.v; }

const char* field_kind_name(FieldKind kind) {
    switch (kind) {
        case FieldKind::Bool: return "bool";
        case FieldKind::Int: return "int";
        case FieldKind::Float: return "float";
        case FieldKind::String: return "string";
        case FieldKind::Vec2: return "2-vector";
        case FieldKind::Vec3: return "3-vector";
        case FieldKind::Rotation: return "rotation";
        case FieldKind::Color: return "colour";
        case FieldKind::Enum: return "enum";
        case FieldKind::Object: return "object reference";
        case FieldKind::Component: return "component reference";
        case FieldKind::Asset: return "resource path";
        case FieldKind::Curve: return "curve";
        case FieldKind::List: return "list";
        case FieldKind::Calls: return "operation list";
    }
    return "?";
}

const FieldInfo* TypeInfo::field(std::string_view field_name) const {
    for (const auto& f : fields)
        if (f.name == field_name) return &f;
    return nullptr;
}

namespace {
// The default branch makes vector, list and other kinds never an exact match; operation() can then
// still find them as the only overload of their name.
bool arg_matches(const std::optional<FieldKind>& kind, const Value& arg) {
    if (!kind) return arg.is_none();
    switch (*kind) {
        case FieldKind::Bool: return arg.as<bool>() != nullptr;
        case FieldKind::Int:
        case FieldKind::Enum: return arg.as<int>() != nullptr;
        // A whole number in a scene file or call arrives as an int, so a float argument accepts
        // both.
        case FieldKind::Float: return arg.as<float>() != nullptr || arg.as<int>() != nullptr;
        case FieldKind::String: return arg.as<std::string>() != nullptr;
        case FieldKind::Object: return arg.as<ObjectRef>() != nullptr;
        default: return false;
    }
}
}  // namespace

// The first exact match in registration order wins: with overloads for float and int, an int
// argument picks whichever was registered first. Without an exact match, two candidates are
// ambiguous and give nullptr.
const OperationInfo* TypeInfo::operation(std::string_view op_name, const Value& arg) const {
    const OperationInfo* only = nullptr;
    int count = 0;
    for (const auto& o : operations) {
        if (o.name != op_name) continue;
        if (arg_matches(o.arg, arg)) return &o;
        only = &o;
        ++count;
    }
    return count == 1 ? only : nullptr;
}

Registry& Registry::instance() {
    static Registry r;
    return r;
}

void Registry::add(std::unique_ptr<TypeInfo> info) {
    if (by_type_.count(info->type)) return;  // registered already (register functions may run twice)
    if (by_name_.count(info->name)) {
        log_error("component type name \"{}\" registered twice", info->name);
        return;
    }
    // Taken before the move below empties `info`; both maps must end up with the same object.
    TypeInfo* raw = info.get();
    by_type_[info->type] = raw;
    by_name_[info->name] = std::move(info);
}

const TypeInfo* Registry::find(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second.get();
}

const TypeInfo* Registry::find(std::type_index type) const {
    auto it = by_type_.find(type);
    return it == by_type_.end() ? nullptr : it->second;
}

// The order is by name, because by_name_ is sorted, and not by registration.
std::vector<const TypeInfo*> Registry::all() const {
    std::vector<const TypeInfo*> out;
    for (const auto& [name, info] : by_name_) out.push_back(info.get());
    return out;
}

void Registry::add_asset_loader(std::type_index type, std::string kind_name, AssetLoader loader) {
    // A second loader for the same type replaces the first.
    loaders_[type] = {std::move(kind_name), std::move(loader)};
}

std::shared_ptr<void> Registry::load_asset(std::type_index type, const std::string& path, std::string& error) const {
    auto it = loaders_.find(type);
    if (it == loaders_.end()) {
        error = "no loader for this kind of resource";
        return nullptr;
    }
    return it->second.second(path, error);
}

std::string Registry::asset_kind_name(std::type_index type) const {
    auto it = loaders_.find(type);
    return it == loaders_.end() ? "resource" : it->second.first;
}

}  // namespace platform
