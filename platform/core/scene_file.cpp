// Scene files, templates and the scene table: JSON read into scene objects, with every error
// reported as the file, a JSON pointer to the place and the problem.
#include "platform/core/engine.hpp"
#include "platform/core/log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <climits>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace platform {

using nlohmann::json;

namespace {

// Roots are at depth 0, so depth 64 is still accepted and 65 is refused. A template is built by
// its own loader, which counts from 0 again.
constexpr int kMaxDepth = 64;        // object nesting in a scene file
constexpr int kMaxJsonDepth = 200;   // bracket nesting of the raw text
// Largest scale an object may have, alone or multiplied by its parents' scales: beyond it the
// world transform of a child (and of a body on it) would overflow a float.
constexpr double kMaxScale = 1e12;

// Thrown by fail() from any depth of the building code and caught in load_template and
// add_scene_doc, which turn it back into a returned DataError.
struct LoadFailure {
    DataError error;
};

[[noreturn]] void fail(const std::string& file, const std::string& place, std::string problem) {
    throw LoadFailure{DataError{file, place.empty() ? "/" : place, std::move(problem)}};
}

std::string line_col(const std::string& text, std::size_t byte) {
    int line = 1, col = 1;
    for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

// Deep nesting is refused before parsing so no recursive code sees it.
std::optional<std::string> too_deep(const std::string& text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (in_string) {
            // Skips the character after a backslash, so an escaped quote does not end the string
            // and brackets inside strings are not counted.
            if (ch == '\\') ++i;
            else if (ch == '"') in_string = false;
            continue;
        }
        if (ch == '"') in_string = true;
        else if (ch == '[' || ch == '{') {
            // The place reported is that of the bracket that goes over the limit, the 201st one
            // open.
            if (++depth > kMaxJsonDepth) return line_col(text, i);
        } else if (ch == ']' || ch == '}') {
            // Surplus closing brackets may take the depth below zero; that is left for the parser
            // to reject.
            --depth;
        }
    }
    return std::nullopt;
}

// When `error` is set, `doc` holds nothing to use, so callers test `error` first.
struct ParsedDoc {
    json doc;
    std::optional<DataError> error;
};

ParsedDoc parse_text(const std::string& text, const std::string& file) {
    ParsedDoc out;
    if (auto where = too_deep(text)) {
        out.error = DataError{file, *where, "nesting too deep (more than " + std::to_string(kMaxJsonDepth) + " levels)"};
        return out;
    }
    try {
        out.doc = json::parse(text);
    } catch (const json::parse_error& e) {
        // The parser counts bytes from 1 and line_col from 0, hence the subtraction; 0 means that
        // the parser gave no position.
        out.error = DataError{file, line_col(text, e.byte > 0 ? e.byte - 1 : 0), "invalid JSON"};
    } catch (const json::exception& e) {
        // Numbers beyond double range are the only other parse failure.
        out.error = DataError{file, "", std::string("number out of range (") + e.what() + ")"};
    }
    return out;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ParsedDoc read_and_parse(const std::filesystem::path& path, const std::string& label) {
    auto text = read_file(path);
    // The label is what error reports call the file, while the message carries the full path that
    // was tried.
    if (!text) return {json(), DataError{label, "", "cannot read " + path.string()}};
    return parse_text(*text, label);
}

// Walks a text for the JSON parser and counts the bytes it has taken, so that a worker parsing
// a large scene can say how far it got.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // `start` is the beginning of the text and `base` the number of bytes in the files parsed
    // before it, so one counter can run on across several files. The end iterator is only compared
    // against, so it passes a null `done`.
    CountingIterator(const char* at, const char* start, std::atomic<std::size_t>* done, std::size_t base)
        : at_(at), start_(start), done_(done), base_(base) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        ++at_;
        // Publishes the count once per 16384 bytes, when the low 14 bits of the offset are zero,
        // so that the parser does not touch the atomic for every character. Relaxed order is
        // enough because the number only feeds a progress figure and guards no other data.
        if (done_ && ((at_ - start_) & 0x3fff) == 0) done_->store(base_ + static_cast<std::size_t>(at_ - start_), std::memory_order_relaxed);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
    bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

private:
    const char* at_;
    const char* start_;
    std::atomic<std::size_t>* done_;
    std::size_t base_;
};

// parse_text, counting the bytes parsed into `done` from `base` on.
ParsedDoc parse_text_counted(const std::string& text, const std::string& file, std::atomic<std::size_t>& done,
                             std::size_t base) {
    ParsedDoc out;
    if (auto where = too_deep(text)) {
        out.error = DataError{file, *where, "nesting too deep (more than " + std::to_string(kMaxJsonDepth) + " levels)"};
        return out;
    }
    const char* b = text.data();
    try {
        out.doc = json::parse(CountingIterator(b, b, &done, base), CountingIterator(b + text.size(), b, nullptr, 0));
    } catch (const json::parse_error& e) {
        out.error = DataError{file, line_col(text, e.byte > 0 ? e.byte - 1 : 0), "invalid JSON"};
    } catch (const json::exception& e) {
        out.error = DataError{file, "", std::string("number out of range (") + e.what() + ")"};
    }
    // The iterator reports only at multiples of 16384 bytes; this adds the remainder, and also
    // moves the count to the end of a file whose parsing stopped at an error.
    done.store(base + text.size(), std::memory_order_relaxed);
    return out;
}

// The template paths a scene or template text names ("template": "Path"), found without parsing
// so that the worker knows every file it will parse, and their size, before it starts.
std::vector<std::string> named_templates(const std::string& text) {
    std::vector<std::string> out;
    const std::string key = "\"template\"";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size())) {
        std::size_t i = at + key.size();
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        // The text is also found where it is a value and not a key; without a colon after it, it
        // is passed over. A name missed or found in excess here does no harm to the result:
        // load_template reads what was not prepared, and a prepared document that nobody asks for
        // is dropped.
        if (i >= text.size() || text[i] != ':') continue;
        ++i;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i >= text.size() || text[i] != '"') continue;
        std::size_t end = text.find('"', i + 1);
        if (end == std::string::npos) break;
        // For "template": "props/crate" this takes props/crate, the characters between the quotes
        // as they stand, without decoding escapes.
        out.push_back(text.substr(i + 1, end - i - 1));
    }
    return out;
}

bool safe_resource_path(std::string_view p);

// Resource paths are relative, without "..", so content cannot reach outside its folder.
bool safe_resource_path(std::string_view p) {
    // The character list below leaves out the backslash and the colon, so neither Windows
    // separators nor drive letters get through.
    if (p.empty() || p.front() == '/' || p.size() > 200) return false;
    for (char c : p)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' || c == '.' || c == ' '))
            return false;
    std::size_t start = 0;
    // The loop also runs with start equal to the size, so that "a/" yields a last empty part and
    // is refused, just as "a//b" is for its middle one.
    while (start <= p.size()) {
        auto end = p.find('/', start);
        std::string_view part = p.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

// Both forms append one step to a JSON pointer: ptr("/objects", 2) gives "/objects/2". Every error
// place is built this way while descending.
std::string ptr(const std::string& base, const std::string& key) { return base + "/" + key; }
std::string ptr(const std::string& base, std::size_t i) { return base + "/" + std::to_string(i); }

}  // namespace

// Builds objects from JSON into the engine's off-scene staging set; nothing is created
// (no callbacks) until the caller moves the result into a scene.
class SceneLoader {
public:
    // One loader serves one file. Its ids, pending fields and root lists belong to that file, and
    // templates met on the way get loaders of their own through Engine::load_template.
    SceneLoader(Engine& engine, std::string file) : engine_(engine), file_(std::move(file)) {}

    // Builds a parsed scene document's objects into the active scene.
    static std::optional<DataError> add_scene_doc(Engine& engine, const json& doc, const std::string& file_label);

    // Works in two passes: first all objects and components are made, then apply_pending sets the
    // field values, so a field may refer to an object that comes later in the file. A failure in
    // either pass discards everything built so far and passes the exception on. An empty list
    // gives no roots and is no error.
    std::vector<SceneObject*> build_objects(const json& list, const std::string& place) {
        if (!list.is_array()) fail(file_, place, "expected a list of objects");
        try {
            for (std::size_t i = 0; i < list.size(); ++i)
                current_roots_.push_back(&build_object(list[i], nullptr, ptr(place, i), 0));
            apply_pending();
        } catch (...) {
            discard();
            throw;
        }
        return current_roots_;
    }

    // The form used for templates, whose document is a single object and not a list. The empty
    // place makes error pointers start at the document itself.
    SceneObject& build_single(const json& j) {
        try {
            current_roots_.push_back(&build_object(j, nullptr, "", 0));
            apply_pending();
        } catch (...) {
            discard();
            throw;
        }
        return *current_roots_.front();
    }

private:
    // A failed load leaves nothing behind: the staged objects never saw a callback.
    void discard() {
        // A root is in just one of the two lists: build_object takes it off orphans_ before it is
        // handed on to current_roots_, and puts it on orphans_ only when its building failed. So
        // nothing is removed twice.
        for (auto* r : current_roots_) engine_.remove_now(*r);
        for (auto* r : orphans_) engine_.remove_now(*r);
        current_roots_.clear();
        orphans_.clear();
    }

    // Field values of one component waiting for the second pass. `fields` points into the parsed
    // document, so the document must outlive the call of apply_pending.
    struct PendingFields {
        Component* component;
        const json* fields;
        std::string place;
    };

    // Unknown keys are errors, so a misspelt key is reported at its place and not silently
    // ignored.
    void check_keys(const json& j, const std::string& place, std::initializer_list<const char*> allowed) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            bool ok = false;
            for (const char* a : allowed)
                if (it.key() == a) ok = true;
            if (!ok) fail(file_, ptr(place, it.key()), "unknown key \"" + it.key() + "\"");
        }
    }

    // Both bounds are inclusive. The value is checked as a double and narrowed last, because
    // converting a double beyond the float range is undefined: 1e39 is a finite double but is
    // refused here, as a float ends near 3.4e38.
    float number(const json& j, const std::string& place, float min = -FLT_MAX, float max = FLT_MAX) {
        if (!j.is_number()) fail(file_, place, "expected a number");
        double d = j.get<double>();
        if (!std::isfinite(d)) fail(file_, place, "number is not finite");
        if (d < -FLT_MAX || d > FLT_MAX) fail(file_, place, "number out of range");
        if (d < min || d > max)
            fail(file_, place, fmt::format("number {} outside the accepted range {} to {}", d, min, max));
        return static_cast<float>(d);
    }

    Vec3 vec3(const json& j, const std::string& place, float min = -FLT_MAX, float max = FLT_MAX) {
        if (!j.is_array() || j.size() != 3) fail(file_, place, "expected [x, y, z]");
        return {number(j[0], ptr(place, 0), min, max), number(j[1], ptr(place, 1), min, max),
                number(j[2], ptr(place, 2), min, max)};
    }

    // Checks a scale against the whole chain above the object, which needs the parents' scales to
    // be set already; build_body sees to that by applying an object's transform before it builds
    // the children. Negative scales are accepted, as only magnitudes are compared.
    Vec3 scale(const SceneObject& o, const json& j, const std::string& place) {
        if (!j.is_array() || j.size() != 3) fail(file_, place, "expected [x, y, z]");
        double parents = 1;
        for (const SceneObject* p = o.parent(); p; p = p->parent()) {
            const Vec3& s = p->local_scale();
            // Each parent counts with its largest axis, since a rotation in between may turn any
            // axis onto any other. Parents scaled [1, 2, 1] and [10, 10, 10] give 20, so a child's
            // scale of 1e11 is refused: 2e12 is above the limit.
            parents *= std::max({std::abs(s.x), std::abs(s.y), std::abs(s.z)});
        }
        Vec3 out;
        for (int i = 0; i < 3; ++i) {
            std::string at = ptr(place, static_cast<std::size_t>(i));
            if (!j[i].is_number()) fail(file_, at, "expected a number");
            double d = j[i].get<double>();
            if (!std::isfinite(d) || std::abs(d) > kMaxScale)
                fail(file_, at, fmt::format("scale {} of object \"{}\" is not a finite number of magnitude at most 1e12",
                                            d, o.name()));
            if (std::abs(d) * parents > kMaxScale)
                fail(file_, at, fmt::format("scale {} of object \"{}\" times its parents' scales is beyond 1e12", d,
                                            o.name()));
            out[i] = static_cast<float>(d);
        }
        return out;
    }

    // Accepts either {"quat": [x, y, z, w]} or a plain [x, y, z] of Euler angles.
    Quat rotation(const json& j, const std::string& place) {
        if (j.is_object()) {
            check_keys(j, place, {"quat"});
            const json& q = j.at("quat");
            if (!q.is_array() || q.size() != 4) fail(file_, ptr(place, "quat"), "expected [x, y, z, w]");
            // The file puts w last but the glm constructor takes it first, so the order here is 3,
            // 0, 1, 2.
            Quat r(number(q[3], ptr(place, 3)), number(q[0], ptr(place, 0)), number(q[1], ptr(place, 1)),
                   number(q[2], ptr(place, 2)));
            // A quaternion this short has no usable direction, and normalising it would divide by
            // nearly zero.
            if (glm::length(r) < 1e-6f) fail(file_, place, "rotation quaternion has zero length");
            return glm::normalize(r);
        }
        return quat_from_euler(vec3(j, place));
    }

    // Changes only what the JSON names and leaves the rest alone. That lets the same function
    // serve new objects, template instances and overrides: an instance that gives only a position
    // keeps the template's rotation and scale.
    void apply_transform_keys(SceneObject& o, const json& j, const std::string& place) {
        if (j.contains("name")) {
            if (!j["name"].is_string()) fail(file_, ptr(place, "name"), "expected a string");
            o.set_name(j["name"].get<std::string>());
        }
        if (j.contains("tag")) {
            if (!j["tag"].is_string()) fail(file_, ptr(place, "tag"), "expected a string");
            o.set_tag(j["tag"].get<std::string>());
        }
        if (j.contains("layer")) {
            const json& l = j["layer"];
            // Only a JSON integer will do here: 3.0 is refused for a layer, although convert
            // accepts it for an integer field.
            if (!l.is_number_integer() || l.get<long long>() < 0 || l.get<long long>() > 31)
                fail(file_, ptr(place, "layer"), "layer must be an integer from 0 to 31");
            o.layer_ = l.get<int>();
        }
        if (j.contains("active")) {
            if (!j["active"].is_boolean()) fail(file_, ptr(place, "active"), "expected true or false");
            // Written straight to the member, as a staged object must not run callbacks yet;
            // add_scene_doc activates the finished trees later.
            o.active_self_ = j["active"].get<bool>();
        }
        if (j.contains("position")) o.local_position_ = vec3(j["position"], ptr(place, "position"));
        if (j.contains("rotation")) o.local_rotation_ = rotation(j["rotation"], ptr(place, "rotation"));
        if (j.contains("scale")) o.local_scale_ = scale(o, j["scale"], ptr(place, "scale"));
        // The local values above were assigned without their setters, so the object has to be told
        // that its transform changed.
        o.mark_transform_dirty();
    }

    void register_id(const json& j, SceneObject& o, const std::string& place) {
        if (!j.contains("id")) return;
        if (!j["id"].is_string() || j["id"].get<std::string>().empty())
            fail(file_, ptr(place, "id"), "id must be a non-empty string");
        std::string id = j["id"].get<std::string>();
        // Ids are unique within one loader, that is within one file. Those inside a template stay
        // in the template's own loader, so two instances of it cannot clash; a scene gives an id
        // to an inner object of an instance through an override.
        if (!ids_.emplace(id, &o).second) fail(file_, ptr(place, "id"), "duplicate id \"" + id + "\"");
    }

    // Makes an empty object owned by the engine's staging scene and links it to its parent
    // directly. A root has no parent that would lead to it, so it goes on orphans_, where discard
    // finds it.
    SceneObject& new_object(SceneObject* parent) {
        auto obj = std::make_unique<SceneObject>(engine_, "Object");
        SceneObject& ref = *obj;
        engine_.templates_.own(std::move(obj));
        if (parent) {
            ref.parent_ = parent;
            parent->children_.push_back(&ref);
        } else {
            orphans_.push_back(&ref);
        }
        return ref;
    }

    // Recursive: build_body calls it again for each child, one level deeper. Objects with a
    // "template" key branch off before the key check, because they allow "overrides" as well.
    SceneObject& build_object(const json& j, SceneObject* parent, const std::string& place, int depth) {
        if (!j.is_object()) fail(file_, place, "expected an object");
        if (depth > kMaxDepth) fail(file_, place, "objects nested too deep (more than " + std::to_string(kMaxDepth) + ")");
        if (j.contains("template")) return build_instance(j, parent, place, depth);
        check_keys(j, place, {"id", "name", "tag", "layer", "active", "position", "rotation", "scale", "components",
                              "children"});
        SceneObject& o = new_object(parent);
        // new_object pushed this root just now and nothing came in between, so the last entry is
        // this object.
        if (!parent) orphans_.pop_back();  // the caller owns roots
        try {
            build_body(o, j, place, depth);
        } catch (...) {
            // The caller never receives the reference once this throws, so the root goes back on
            // the list for discard. A child needs no entry, since it hangs on a parent that is
            // cleaned up.
            if (!parent) orphans_.push_back(&o);
            throw;
        }
        return o;
    }

    // The order matters: the transform comes before the children because scale() multiplies the
    // parents' scales, and the components come before the children so that they get lower order
    // numbers than those of the children.
    void build_body(SceneObject& o, const json& j, const std::string& place, int depth) {
        register_id(j, o, place);
        apply_transform_keys(o, j, place);
        if (j.contains("components")) add_components(o, j["components"], ptr(place, "components"));
        if (j.contains("children")) {
            const json& ch = j["children"];
            if (!ch.is_array()) fail(file_, ptr(place, "children"), "expected a list of objects");
            for (std::size_t i = 0; i < ch.size(); ++i)
                build_object(ch[i], &o, ptr(ptr(place, "children"), i), depth + 1);
        }
    }

    void add_components(SceneObject& o, const json& list, const std::string& place) {
        if (!list.is_array()) fail(file_, place, "expected a list of components");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const json& c = list[i];
            std::string cp = ptr(place, i);
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
                fail(file_, cp, "a component needs a \"type\" name");
            check_keys(c, cp, {"type", "enabled", "fields"});
            std::string type_name = c["type"].get<std::string>();
            // Types must have been registered before any file is loaded; a name the registry lacks
            // fails the whole file.
            const TypeInfo* type = Registry::instance().find(type_name);
            if (!type) fail(file_, ptr(cp, "type"), "unknown component type \"" + type_name + "\"");
            auto comp = type->create();
            // These members have to be set before configure_component, which checks field names
            // through type(). The order number grows across all components the engine loads this
            // way, in the order of the file.
            comp->type_ = type;
            comp->object_ = &o;
            comp->order_ = engine_.next_component_order_++;
            Component* raw = comp.get();
            o.components_.push_back(std::move(comp));
            configure_component(*raw, c, cp);
        }
    }

    // Shared by new components and by overrides of template components. The enabled flag is set at
    // once, whereas the fields are only queued.
    void configure_component(Component& comp, const json& c, const std::string& cp) {
        if (c.contains("enabled")) {
            if (!c["enabled"].is_boolean()) fail(file_, ptr(cp, "enabled"), "expected true or false");
            comp.enabled_ = c["enabled"].get<bool>();
        }
        if (c.contains("fields")) {
            if (!c["fields"].is_object()) fail(file_, ptr(cp, "fields"), "expected an object of field values");
            // Field names are checked now; values later, once every id of the file is known.
            for (auto it = c["fields"].begin(); it != c["fields"].end(); ++it)
                if (!comp.type().field(it.key()))
                    fail(file_, ptr(ptr(cp, "fields"), it.key()),
                         "unknown field \"" + it.key() + "\" of " + comp.type().name);
            // The component's address stays good because objects hold components by unique_ptr, so
            // a growing list does not move them.
            pending_.push_back({&comp, &c["fields"], ptr(cp, "fields")});
        }
    }

    // Places a copy of a template and then changes it by the keys given beside "template". The
    // template itself is loaded on first use and stays untouched, so other instances start from
    // the same values.
    SceneObject& build_instance(const json& j, SceneObject* parent, const std::string& place, int depth) {
        check_keys(j, place, {"template", "id", "name", "tag", "layer", "active", "position", "rotation", "scale",
                              "overrides", "components", "children"});
        if (!j["template"].is_string()) fail(file_, ptr(place, "template"), "expected a template path");
        std::string path = j["template"].get<std::string>();
        DataError err;
        SceneObject* tmpl = engine_.load_template(path, &err);
        // The template's own error, with its file and place, becomes the text of the error
        // reported here, so a failure several templates down still shows where it began.
        if (!tmpl) fail(file_, ptr(place, "template"), err.message());
        SceneObject& o = engine_.copy_with_references(*tmpl, parent);
        try {
            build_body_instance(o, j, place, depth);
        } catch (...) {
            if (!parent) orphans_.push_back(&o);
            throw;
        }
        return o;
    }

    // Overrides run before the instance's own components and children are added, so their paths
    // and type names reach just what the template brought and cannot hit an addition of the same
    // name.
    void build_body_instance(SceneObject& o, const json& j, const std::string& place, int depth) {
        register_id(j, o, place);
        apply_transform_keys(o, j, place);
        if (j.contains("overrides")) {
            const json& ov = j["overrides"];
            std::string op = ptr(place, "overrides");
            if (!ov.is_array()) fail(file_, op, "expected a list of overrides");
            for (std::size_t i = 0; i < ov.size(); ++i) apply_override(o, ov[i], ptr(op, i));
        }
        if (j.contains("components")) add_components(o, j["components"], ptr(place, "components"));
        if (j.contains("children")) {
            const json& ch = j["children"];
            if (!ch.is_array()) fail(file_, ptr(place, "children"), "expected a list of objects");
            for (std::size_t i = 0; i < ch.size(); ++i)
                build_object(ch[i], &o, ptr(ptr(place, "children"), i), depth + 1);
        }
    }

    // Changes one object inside an instance. An override can only alter components that exist; it
    // is an error to name one that the target lacks, and adding is done by the instance's
    // "components" list.
    void apply_override(SceneObject& root, const json& j, const std::string& place) {
        if (!j.is_object()) fail(file_, place, "expected an override object");
        check_keys(j, place, {"path", "id", "name", "tag", "layer", "active", "position", "rotation", "scale", "components"});
        SceneObject* target = &root;
        if (j.contains("path")) {
            if (!j["path"].is_string()) fail(file_, ptr(place, "path"), "expected a path");
            std::string p = j["path"].get<std::string>();
            // A missing or empty path means the root of the instance; other paths are searched
            // from that root down.
            if (!p.empty()) target = root.find_child(p);
            if (!target) fail(file_, ptr(place, "path"), "no object \"" + p + "\" in the template");
        }
        register_id(j, *target, place);
        apply_transform_keys(*target, j, place);
        if (!j.contains("components")) return;
        const json& list = j["components"];
        std::string cp = ptr(place, "components");
        if (!list.is_array()) fail(file_, cp, "expected a list of components");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const json& c = list[i];
            std::string ip = ptr(cp, i);
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
                fail(file_, ip, "a component override needs a \"type\" name");
            check_keys(c, ip, {"type", "enabled", "fields"});
            Component* comp = target->get_component(c["type"].get<std::string>());
            if (!comp) fail(file_, ptr(ip, "type"), "no component " + c["type"].get<std::string>() + " on " + target->path());
            // Queues the fields after those queued earlier. Should two overrides set the same
            // field, the later one in the file wins, because apply_pending goes through the queue
            // in order.
            configure_component(*comp, c, ip);
        }
    }

    // Field values

    void apply_pending() {
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            PendingFields pf = pending_[i];
            // The JSON library keeps object keys sorted, so the fields of one component are set in
            // alphabetical order and not as written in the file.
            for (auto it = pf.fields->begin(); it != pf.fields->end(); ++it) {
                // Never null here: configure_component refused unknown names before it queued the
                // fields.
                const FieldInfo* f = pf.component->type().field(it.key());
                std::string fp = ptr(pf.place, it.key());
                Value v = convert(*f, f->kind, it.value(), fp);
                f->set(*pf.component, v);
            }
        }
    }

    // Turns a reference into an object: null gives nullptr, a bare string is an id, and an object
    // is searched by the first of "id", "path" and "template" that it has. The key "component" is
    // let through for the component kind of convert, which reads it from the same JSON.
    SceneObject* resolve_object(const json& j, const std::string& place) {
        if (j.is_null()) return nullptr;
        if (j.is_string()) return resolve_id(j.get<std::string>(), place);
        if (!j.is_object()) fail(file_, place, "expected a reference: {\"id\": ...}, {\"path\": ...} or {\"template\": ...}");
        check_keys(j, place, {"id", "path", "template", "component"});
        if (j.contains("id")) {
            if (!j["id"].is_string()) fail(file_, ptr(place, "id"), "expected an id string");
            return resolve_id(j["id"].get<std::string>(), ptr(place, "id"));
        }
        if (j.contains("path")) {
            if (!j["path"].is_string()) fail(file_, ptr(place, "path"), "expected a path string");
            std::string p = j["path"].get<std::string>();
            if (SceneObject* o = resolve_path(p)) return o;
            fail(file_, ptr(place, "path"), "no object at path \"" + p + "\"");
        }
        if (j.contains("template")) {
            if (!j["template"].is_string()) fail(file_, ptr(place, "template"), "expected a template path");
            std::string p = j["template"].get<std::string>();
            DataError err;
            // Gives the shared template root and not a copy, for fields that hold something to be
            // copied later. A template that refers to itself this way fails as a cycle, since its
            // path is still on the loading list while its fields are applied.
            SceneObject* t = engine_.load_template(p, &err);
            if (!t) fail(file_, ptr(place, "template"), err.message());
            return t;
        }
        fail(file_, place, "a reference needs \"id\", \"path\" or \"template\"");
    }

    // Sees only ids of the file being loaded, and relies on the first pass being over, when all of
    // them are registered.
    SceneObject* resolve_id(const std::string& id, const std::string& place) {
        auto it = ids_.find(id);
        if (it == ids_.end()) fail(file_, place, "dangling reference: no object with id \"" + id + "\"");
        return it->second;
    }

    // Splits at the first slash: "Canvas/Menu/Button" looks for a root named Canvas and then for
    // Menu/Button below it.
    SceneObject* resolve_path(const std::string& p) {
        auto slash = p.find('/');
        std::string root_name = p.substr(0, slash);
        std::string rest = slash == std::string::npos ? "" : p.substr(slash + 1);
        auto try_roots = [&](const std::vector<SceneObject*>& roots) -> SceneObject* {
            for (auto* r : roots)
                if (r->name() == root_name) {
                    if (rest.empty()) return r;
                    // Several roots may share a name, so a root without the rest of the path does
                    // not end the search.
                    if (auto* o = r->find_child(rest)) return o;
                }
            return nullptr;
        };
        // Roots of this file come before the persistent objects. Objects that an earlier file put
        // into the active scene are not searched.
        if (auto* o = try_roots(orphans_roots())) return o;
        if (auto* o = try_roots(engine_.persistent_scene().roots())) return o;
        return nullptr;
    }

    std::vector<SceneObject*> orphans_roots() {
        std::vector<SceneObject*> roots = current_roots_;
        for (auto* o : orphans_) roots.push_back(o);
        return roots;
    }

    // Checks one JSON value against a kind and makes the Value that the field's setter expects.
    // `kind` is passed apart from `f` because list elements are converted with the same `f` but
    // the element kind; the range, enumeration names and referenced types of a list field thus
    // hold for each element.
    Value convert(const FieldInfo& f, FieldKind kind, const json& j, const std::string& place) {
        switch (kind) {
            case FieldKind::Bool:
                if (!j.is_boolean()) fail(file_, place, "expected true or false");
                return Value(j.get<bool>());
            case FieldKind::Int: {
                if (!j.is_number()) fail(file_, place, "expected an integer");
                double d = j.get<double>();
                if (!std::isfinite(d)) fail(file_, place, "number is not finite");
                // A whole number written with a decimal point is accepted: 3.0 becomes 3, while
                // 3.5 is refused.
                if (!j.is_number_integer() && d != std::floor(d)) fail(file_, place, "expected an integer");
                // A double holds every int exactly, so comparing as a double loses nothing and the
                // cast below cannot overflow.
                if (d < INT_MIN || d > INT_MAX) fail(file_, place, "integer out of range");
                if (d < f.min || d > f.max)
                    fail(file_, place, fmt::format("number {} outside the accepted range {} to {}", d, f.min, f.max));
                return Value(static_cast<int>(d));
            }
            case FieldKind::Float: return Value(number(j, place, f.min, f.max));
            case FieldKind::String:
                if (!j.is_string()) fail(file_, place, "expected a string");
                return Value(j.get<std::string>());
            case FieldKind::Vec2:
                if (!j.is_array() || j.size() != 2) fail(file_, place, "expected [x, y]");
                // A field's range applies to each component of a vector.
                return Value(Vec2(number(j[0], ptr(place, 0), f.min, f.max), number(j[1], ptr(place, 1), f.min, f.max)));
            case FieldKind::Vec3: return Value(vec3(j, place, f.min, f.max));
            case FieldKind::Rotation: return Value(rotation(j, place));
            case FieldKind::Color: return Value(color(j, place));
            case FieldKind::Enum: {
                if (j.is_string()) {
                    // An enumeration value is the position of its name: with the names Off and On,
                    // "On" gives 1. The number 1 is accepted too and 2 is refused.
                    for (std::size_t i = 0; i < f.enum_names.size(); ++i)
                        if (f.enum_names[i] == j.get<std::string>()) return Value(static_cast<int>(i));
                    fail(file_, place, "unknown value \"" + j.get<std::string>() + "\"");
                }
                if (!j.is_number_integer() || j.get<long long>() < 0 ||
                    j.get<long long>() >= static_cast<long long>(f.enum_names.size()))
                    fail(file_, place, "expected one of the names of the enumeration");
                return Value(j.get<int>());
            }
            case FieldKind::Object: return Value(Ref<SceneObject>(resolve_object(j, place)));
            case FieldKind::Component: {
                SceneObject* o = resolve_object(j, place);
                // A null reference clears the field, with or without a type named beside it.
                if (!o) return Value(ComponentHandle{});
                Component* c = nullptr;
                if (j.is_object() && j.contains("component")) {
                    if (!j["component"].is_string()) fail(file_, ptr(place, "component"), "expected a type name");
                    std::string type_name = j["component"].get<std::string>();
                    c = o->get_component(type_name);
                    if (!c) fail(file_, ptr(place, "component"), "object " + o->path() + " has no " + type_name);
                    // The component named in the file must also fit the field; without this check
                    // the setter's dynamic_cast would quietly store an empty reference.
                    if (f.accepts && !f.accepts(*c))
                        fail(file_, ptr(place, "component"), type_name + " is not of the field's component type");
                } else {
                    // With no type named, the first component that fits is taken, in the order in
                    // which they were added to the object.
                    for (const auto& comp : o->components_)
                        if (!f.accepts || f.accepts(*comp)) {
                            c = comp.get();
                            break;
                        }
                }
                if (!c) fail(file_, place, "object " + o->path() + " has no component of the referenced type");
                return Value(ComponentHandle{c->life()});
            }
            case FieldKind::Asset: {
                // Null and the empty string both mean no resource, and no loader is called for
                // them.
                if (j.is_null() || (j.is_string() && j.get<std::string>().empty())) return Value(AssetHandle{});
                if (!j.is_string()) fail(file_, place, "expected a resource path");
                std::string p = j.get<std::string>();
                if (!safe_resource_path(p)) fail(file_, place, "invalid resource path \"" + p + "\"");
                std::string err;
                auto v = Registry::instance().load_asset(f.asset_type, p, err);
                // A loader reports failure by a null result and a message, which is passed on with
                // the kind and the path.
                if (!v) fail(file_, place, "cannot load " + Registry::instance().asset_kind_name(f.asset_type) + " \"" + p + "\": " + err);
                return Value(AssetHandle{p, v});
            }
            case FieldKind::Curve: {
                if (!j.is_array()) fail(file_, place, "expected a list of [time, value] keys");
                Curve c;
                for (std::size_t i = 0; i < j.size(); ++i) {
                    std::string kp = ptr(place, i);
                    if (!j[i].is_array() || j[i].size() != 2) fail(file_, kp, "expected [time, value]");
                    CurveKey k{number(j[i][0], ptr(kp, 0)), number(j[i][1], ptr(kp, 1))};
                    // Equal times are allowed; only going back in time is an error. An empty list
                    // gives a curve without keys.
                    if (!c.keys.empty() && k.time < c.keys.back().time) fail(file_, kp, "curve keys must be in time order");
                    c.keys.push_back(k);
                }
                return Value(std::move(c));
            }
            case FieldKind::List: {
                if (!j.is_array()) fail(file_, place, "expected a list");
                ValueList list;
                list.reserve(j.size());
                for (std::size_t i = 0; i < j.size(); ++i) list.push_back(convert(f, f.element, j[i], ptr(place, i)));
                return Value(std::move(list));
            }
            case FieldKind::Calls: return Value(calls(j, place));
        }
        fail(file_, place, "field cannot be set from a scene file");
    }

    // Reads "#rrggbb", "#rrggbbaa" or a list of numbers; alpha is 1 where it is not given.
    // "#ff8000" becomes 1, 128/255 (about 0.50), 0 and alpha 1.
    Color color(const json& j, const std::string& place) {
        if (j.is_string()) {
            std::string s = j.get<std::string>();
            if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
                auto hex = [&](std::size_t at) {
                    try {
                        return static_cast<float>(std::stoi(s.substr(at, 2), nullptr, 16)) / 255.0f;
                    } catch (...) {
                        fail(file_, place, "invalid colour \"" + s + "\"");
                    }
                };
                // std::stoi alone would take a sign or a space, or stop at the first bad character
                // ("1g" gives 1), so each character is checked before any conversion.
                for (std::size_t i = 1; i < s.size(); ++i)
                    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) fail(file_, place, "invalid colour \"" + s + "\"");
                return {hex(1), hex(3), hex(5), s.size() == 9 ? hex(7) : 1.0f};
            }
            fail(file_, place, "expected \"#rrggbb\", \"#rrggbbaa\" or [r, g, b, a]");
        }
        if (!j.is_array() || (j.size() != 3 && j.size() != 4)) fail(file_, place, "expected [r, g, b] or [r, g, b, a]");
        // Listed colour channels may go above 1, up to 64, while alpha stays within 0 to 1.
        Color c{number(j[0], ptr(place, 0), 0, 64), number(j[1], ptr(place, 1), 0, 64), number(j[2], ptr(place, 2), 0, 64),
                j.size() == 4 ? number(j[3], ptr(place, 3), 0, 1) : 1.0f};
        return c;
    }

    // Checks each call completely at load time, so that a wrong target, operation or argument is
    // reported with its place in the file and not when the call runs.
    CallList calls(const json& j, const std::string& place) {
        if (!j.is_array()) fail(file_, place, "expected a list of calls");
        CallList out;
        for (std::size_t i = 0; i < j.size(); ++i) {
            const json& c = j[i];
            std::string cp = ptr(place, i);
            if (!c.is_object()) fail(file_, cp, "expected {\"target\": ..., \"op\": ...}");
            check_keys(c, cp, {"target", "component", "op", "arg"});
            if (!c.contains("target")) fail(file_, cp, "a call needs a \"target\"");
            if (!c.contains("op") || !c["op"].is_string()) fail(file_, cp, "a call needs an \"op\" name");
            BoundCall call;
            SceneObject* target = resolve_object(c["target"], ptr(cp, "target"));
            if (!target) fail(file_, ptr(cp, "target"), "a call needs a target object");
            call.target = Ref<SceneObject>(target);
            call.operation = c["op"].get<std::string>();
            if (c.contains("component")) {
                if (!c["component"].is_string()) fail(file_, ptr(cp, "component"), "expected a type name");
                call.component = c["component"].get<std::string>();
            }
            // This component name stands for the object itself, which has no registered
            // operations, so its one permitted call is checked by hand and skips the search below.
            if (call.component == kObjectCallTarget) {
                if (call.operation != "set_active" || !c.contains("arg") || !c["arg"].is_boolean())
                    fail(file_, cp, "calls on the object itself are {\"op\": \"set_active\", \"arg\": true|false}");
                call.argument = Value(c["arg"].get<bool>());
                out.push_back(std::move(call));
                continue;
            }
            // Find the operation to learn its argument's kind.
            const OperationInfo* found = nullptr;
            std::string searched;
            for (const auto& comp : target->components_) {
                if (!call.component.empty() && comp->type().name != call.component) continue;
                searched += (searched.empty() ? "" : ", ") + comp->type().name;
                for (const auto& op : comp->type().operations)
                    if (op.name == call.operation) {
                        // The first operation of that name is kept for the error messages, and an
                        // overload that agrees with the presence of "arg" replaces it. With open()
                        // and open(int), a call that has an argument ends on open(int) and one
                        // without on open(), whichever was registered first.
                        if (!found || (c.contains("arg") == op.arg.has_value())) found = &op;
                    }
                // The first component with such an operation decides; later ones are not compared
                // for a better match.
                if (found) break;
            }
            if (!found)
                fail(file_, ptr(cp, "op"),
                     "no operation \"" + call.operation + "\" on " + target->path() +
                         (searched.empty() ? " (it has no components)" : " (" + searched + ")"));
            if (c.contains("arg")) {
                if (!found->arg) fail(file_, ptr(cp, "arg"), "operation \"" + call.operation + "\" takes no argument");
                // A field made up for the call lets convert check the argument. Its default limits
                // span the whole float range, so arguments have no narrower range of their own.
                FieldInfo af;
                af.name = "arg";
                af.kind = *found->arg;
                call.argument = convert(af, af.kind, c["arg"], ptr(cp, "arg"));
            } else if (found->arg) {
                fail(file_, cp, "operation \"" + call.operation + "\" needs an \"arg\"");
            }
            // The call keeps the names from the file and the converted argument; the operation
            // found here served only to check them.
            out.push_back(std::move(call));
        }
        return out;
    }

    Engine& engine_;
    std::string file_;
    // Filled in the first pass and read in the second.
    std::map<std::string, SceneObject*> ids_;
    std::vector<PendingFields> pending_;
    std::vector<SceneObject*> orphans_;        // roots built so far that the caller does not hold yet
    std::vector<SceneObject*> current_roots_;  // roots already built in this file

    friend class Engine;
};

// The files of one scene load, read and parsed on a worker: the scene and the templates it
// names (and they name) that were not loaded when the worker started.
struct PreparedScene {
    // The name used in error messages.
    std::string label;
    json doc;
    std::optional<DataError> error;
    // Keyed by template path as scenes write it, without the folder and the ".json". load_template
    // takes a document out when it uses it.
    std::map<std::string, json, std::less<>> templates;
};

// Shared by the worker and the engine. `result` belongs to the worker until `finished` is true and
// may be read only after that; the two counters may be read at any time.
struct SceneJob {
    std::atomic<std::size_t> done{0};  // bytes parsed
    std::atomic<std::size_t> total{1}; // bytes to parse, known before parsing starts
    std::atomic<bool> finished{false};
    std::mutex mutex;
    std::condition_variable finished_signal;
    std::shared_ptr<PreparedScene> result;

    float fraction() const {
        // `total` starts at 1 and is never stored as 0, so the division is defined even before the
        // worker has read a file.
        return std::min(1.0f, static_cast<float>(done.load(std::memory_order_relaxed)) / static_cast<float>(total.load()));
    }
    void wait() {
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping, so a job that is already finished returns at
        // once.
        finished_signal.wait(lock, [&] { return finished.load(); });
    }
};

namespace {

// The worker's part of a load. Reading comes first, so that the bytes to parse are known and the
// progress only moves forward; files that cannot be read or parsed are left to the main thread,
// which reports them where it meets them.
void prepare_scene(SceneJob& job, const std::filesystem::path& content, const std::filesystem::path& file,
                   const std::string& label, std::set<std::string> known) {
    auto result = std::make_shared<PreparedScene>();
    result->label = label;
    auto text = read_file(file);
    std::vector<std::pair<std::string, std::string>> templates;  // path, text
    if (!text) {
        result->error = DataError{label, "", "cannot read " + file.string()};
    } else {
        std::vector<std::string> queue = named_templates(*text);
        std::size_t total = text->size();
        while (!queue.empty()) {
            // Goes through the templates that templates name in turn, without recursion.
            std::string path = std::move(queue.back());
            queue.pop_back();
            // `known` starts with the templates loaded already and grows with each path seen, so
            // every file is read once and a cycle ends: if A names B and B names A, the second A
            // is not inserted and is skipped.
            if (!known.insert(path).second || !safe_resource_path(path)) continue;
            auto t = read_file(content / "templates" / (path + ".json"));
            if (!t) continue;
            for (auto& more : named_templates(*t)) queue.push_back(std::move(more));
            total += t->size();
            templates.emplace_back(path, std::move(*t));
        }
        // Stored before the first byte is counted, so the fraction is never taken against a
        // partial sum. An empty file would give 0, hence the lower bound of 1.
        job.total.store(std::max<std::size_t>(total, 1));
        ParsedDoc scene = parse_text_counted(*text, label, job.done, 0);
        result->doc = std::move(scene.doc);
        result->error = std::move(scene.error);
        std::size_t base = text->size();
        for (auto& [path, t] : templates) {
            // With a broken scene file the templates are of no use, as the scene will not be
            // built.
            if (result->error) break;
            ParsedDoc d = parse_text_counted(t, "templates/" + path + ".json", job.done, base);
            base += t.size();
            // A template that fails to parse is left out; load_template then reads it from disk
            // again and reports its error with the place that asked for it.
            if (!d.error) result->templates.emplace(path, std::move(d.doc));
        }
    }
    {
        std::lock_guard lock(job.mutex);
        job.result = std::move(result);
        // Stored after the result and under the mutex: whoever sees `finished` also sees the
        // result, and a thread about to sleep in wait() cannot miss the signal.
        job.finished.store(true);
    }
    job.finished_signal.notify_all();
}

}  // namespace

// Engine: scene table, templates, loading

std::optional<DataError> Engine::load_scene_table() {
    const std::string label = "scenes.json";
    ParsedDoc p = read_and_parse(content_dir_ / label, label);
    if (p.error) return p.error;
    const json& d = p.doc;
    if (!d.is_object() || !d.contains("scenes") || !d["scenes"].is_array())
        return DataError{label, "/", "expected {\"scenes\": [...]}"};
    // Filled apart and moved into place at the end, so an error anywhere in the file leaves the
    // table in use as it was.
    std::vector<SceneEntry> table;
    for (std::size_t i = 0; i < d["scenes"].size(); ++i) {
        const json& e = d["scenes"][i];
        std::string place = "/scenes/" + std::to_string(i);
        if (!e.is_object() || !e.contains("index") || !e["index"].is_number_integer() || !e.contains("name") ||
            !e["name"].is_string() || !e.contains("file") || !e["file"].is_string())
            return DataError{label, place, "expected {\"index\": N, \"name\": \"...\", \"file\": \"...\"}"};
        SceneEntry s{e["index"].get<int>(), e["name"].get<std::string>(), e["file"].get<std::string>()};
        if (!safe_resource_path(s.file)) return DataError{label, place + "/file", "invalid file path \"" + s.file + "\""};
        for (const auto& other : table)
            if (other.index == s.index || other.name == s.name)
                return DataError{label, place, "build index or name used twice"};
        table.push_back(std::move(s));
    }
    scene_table_ = std::move(table);
    return std::nullopt;
}

// Matches the name or the index written in decimal; the first entry in table order wins, so a
// scene named "3" and one with index 3 compete by position. The pointer leads into scene_table_
// and holds until the table is loaded again, which is why the loading functions copy the entry.
const SceneEntry* Engine::scene_entry(std::string_view name_or_index) const {
    for (const auto& e : scene_table_)
        if (e.name == name_or_index || std::to_string(e.index) == name_or_index) return &e;
    return nullptr;
}

// Returns the one shared original of a template, building it on first use. Callers copy it and do
// not change it. On failure it returns nullptr, fills `error` if one was passed and caches
// nothing, so a later call tries again.
SceneObject* Engine::load_template(std::string_view path, DataError* error) {
    auto it = template_cache_.find(path);
    if (it != template_cache_.end()) return it->second;
    std::string p(path);
    std::string label = "templates/" + p + ".json";
    auto set_error = [&](DataError e) {
        if (error) *error = std::move(e);
        return nullptr;
    };
    if (!safe_resource_path(p)) return set_error(DataError{label, "", "invalid template path \"" + p + "\""});
    // templates_loading_ lists the templates being built right now, outermost first. Template a
    // using b, which uses a again, is reported as "a -> b -> a"; without this check the two would
    // load each other without end.
    for (const auto& loading : templates_loading_)
        if (loading == p) {
            std::string chain;
            for (const auto& l : templates_loading_) chain += l + " -> ";
            return set_error(DataError{label, "", "template cycle: " + chain + p});
        }
    ParsedDoc parsed;
    // Without a prepared scene the iterator is a mere placeholder, and the test below looks at
    // prepared_ first so that it is never compared.
    auto prepared = prepared_ ? prepared_->templates.find(p) : decltype(prepared_->templates)::iterator{};
    if (prepared_ && prepared != prepared_->templates.end()) {
        // Moved out and erased, as one use is enough: once built, the template is answered from
        // the cache.
        parsed.doc = std::move(prepared->second);
        prepared_->templates.erase(prepared);
    } else {
        parsed = read_and_parse(content_dir_ / "templates" / (p + ".json"), label);
    }
    if (parsed.error) return set_error(*parsed.error);
    templates_loading_.push_back(p);
    SceneObject* root = nullptr;
    try {
        SceneLoader loader(*this, label);
        // parsed.doc has to live until this returns, because the loader's pending fields point
        // into it.
        root = &loader.build_single(parsed.doc);
    } catch (const LoadFailure& f) {
        templates_loading_.pop_back();
        return set_error(f.error);
    }
    templates_loading_.pop_back();
    templates_.add_root(root);
    // Root and cache entry are added only after the whole build succeeded, so no caller can get a
    // half-built template.
    template_cache_[p] = root;
    return root;
}

// Adds to the active scene and unloads nothing.
std::optional<DataError> Engine::add_scene_text(const std::string& text, const std::string& file_label) {
    ParsedDoc p = parse_text(text, file_label);
    if (p.error) return p.error;
    return SceneLoader::add_scene_doc(*this, p.doc, file_label);
}

std::optional<DataError> SceneLoader::add_scene_doc(Engine& engine, const json& d, const std::string& file_label) {
    Scene* active = engine.active_.get();
    Scene& staging = engine.templates_;
    if (!d.is_object()) return DataError{file_label, "/", "expected a scene object {\"objects\": [...]}"};
    for (auto it = d.begin(); it != d.end(); ++it)
        if (it.key() != "objects" && it.key() != "name")
            return DataError{file_label, "/" + it.key(), "unknown key \"" + it.key() + "\""};
    if (!d.contains("objects")) return DataError{file_label, "/", "a scene needs \"objects\""};
    std::vector<SceneObject*> roots;
    try {
        SceneLoader loader(engine, file_label);
        // After this the loader may go: the objects belong to the staging scene and `roots` only
        // points at them.
        roots = loader.build_objects(d["objects"], "/objects");
    } catch (const LoadFailure& f) {
        return f.error;
    }
    // Move the built trees into the active scene, then create and enable what is active.
    for (auto* r : roots) {
        std::vector<SceneObject*> stack{r};
        while (!stack.empty()) {
            SceneObject* o = stack.back();
            stack.pop_back();
            // A scene owns each of its objects singly, not just the roots, so the whole tree is
            // walked and every object changes owner. The links between parents and children stay
            // as they are.
            active->own(staging.disown(o));
            for (auto* c : o->children_) stack.push_back(c);
        }
        active->add_root(r);
    }
    // A separate loop, so that every tree is in the scene before the first object is activated and
    // its callbacks can find the others.
    for (auto* r : roots) engine.object_activation_changed(*r);
    return std::nullopt;
}

std::optional<DataError> Engine::load_scene_file_now(const std::filesystem::path& file, std::string name,
                                                     int build_index) {
    std::string label = file.filename().string();
    auto text = read_file(file);
    if (!text) return DataError{label, "", "cannot read " + file.string()};
    // Parse first, so a bad file leaves the current scene running.
    ParsedDoc check = parse_text(*text, label);
    if (check.error) return check.error;
    unload_active_scene();
    active_ = std::make_unique<Scene>(std::move(name), build_index);
    // An error in the objects themselves, such as a dangling reference, shows up only here, after
    // the old scene is gone; the new scene then stays active without objects from the file. The
    // modules are told of the new scene in either case.
    auto err = add_scene_text(*text, label);
    for (auto& m : modules_) m->scene_loaded();
    return err;
}

std::optional<DataError> Engine::load_scene_now(const SceneEntry& entry) {
    auto err = load_scene_file_now(content_dir_ / entry.file, entry.name, entry.index);
    if (err) log_error("scene {} not loaded: {}", entry.name, err->message());
    // Also assigned on success, which clears the error of an earlier load.
    last_load_error_ = err;
    return err;
}

// Shares the lookup by name, which understands an index in decimal. The temporary string lives
// until the call ends, so the view is good throughout.
void Engine::load_scene(int build_index) { load_scene(std::string_view(std::to_string(build_index))); }

void Engine::load_scene(std::string_view name) {
    const SceneEntry* e = scene_entry(name);
    if (!e) {
        log_error("no scene \"{}\" in the scene table", name);
        return;
    }
    // A preload of this scene has the files parsed already (or nearly); it finishes the load.
    if (preload_ && preload_->entry.name == e->name) {
        // The last argument is the `wait` flag: process_scene_load will block for the worker if it
        // has not finished. In the other branch the job is null, and the files are read and parsed
        // on this thread.
        pending_load_ = PendingLoad{*e, preload_->progress, preload_->job, true};
    } else {
        pending_load_ = PendingLoad{*e, std::make_shared<AsyncLoad>(), nullptr, true};
    }
    // Also drops a preload of some other scene; its worker runs on to its end and its result is
    // thrown away.
    preload_.reset();
    // Within a frame the request stays pending, so objects are not destroyed while their callbacks
    // run. Outside a frame it is carried out at once.
    if (!in_frame_) process_scene_load();
}

std::shared_ptr<AsyncLoad> Engine::load_scene_async(int build_index) {
    return load_scene_async(std::string_view(std::to_string(build_index)));
}

namespace {

// Gives a finished load with an error and not a null pointer, so callers can read the result the
// same way in both cases.
std::shared_ptr<AsyncLoad> missing_scene(std::string_view name) {
    auto progress = std::make_shared<AsyncLoad>();
    log_error("no scene \"{}\" in the scene table", name);
    progress->error = DataError{"scenes.json", "", "no scene \"" + std::string(name) + "\""};
    progress->done = true;
    return progress;
}

}  // namespace

std::shared_ptr<AsyncLoad> Engine::load_scene_async(std::string_view name) {
    const SceneEntry* e = scene_entry(name);
    if (!e) return missing_scene(name);
    if (preload_ && preload_->entry.name == e->name) {
        // Here `wait` is false: process_scene_load comes back later while the worker is still
        // busy.
        pending_load_ = PendingLoad{*e, preload_->progress, preload_->job, false};
    } else {
        pending_load_ = PendingLoad{*e, std::make_shared<AsyncLoad>(), start_scene_job(*e), false};
    }
    preload_.reset();
    return pending_load_->progress;
}

// Only starts the reading and parsing. The scene is not switched until load_scene or
// load_scene_async asks for it and takes over the same job. Asking again for a scene that is
// preloading or pending returns its progress without starting a second worker, while a preload of
// another scene replaces the present one.
std::shared_ptr<AsyncLoad> Engine::preload_scene(int build_index) {
    std::string name = std::to_string(build_index);
    const SceneEntry* e = scene_entry(name);
    if (!e) return missing_scene(name);
    if (preload_ && preload_->entry.name == e->name) return preload_->progress;
    if (pending_load_ && pending_load_->entry.name == e->name) return pending_load_->progress;
    preload_ = PendingLoad{*e, std::make_shared<AsyncLoad>(), start_scene_job(*e), false};
    return preload_->progress;
}

std::shared_ptr<SceneJob> Engine::start_scene_job(const SceneEntry& entry) {
    auto job = std::make_shared<SceneJob>();
    std::set<std::string> known;
    // Copied here, on the calling thread, because the worker must not read the engine's cache
    // while it may change. A template that gets loaded in the meantime is found in the cache
    // first, and its prepared document goes unused.
    for (const auto& [path, root] : template_cache_) known.insert(path);
    std::filesystem::path content = content_dir_, file = content_dir_ / entry.file;
    std::string label = std::filesystem::path(entry.file).filename().string();
    // The worker owns a share of the job, so the engine may drop it (or go) while it runs.
    std::thread([job, content, file, label, known = std::move(known)]() mutable {
        prepare_scene(*job, content, file, label, std::move(known));
    }).detach();
    return job;
}

void Engine::update_preload_progress() {
    for (auto* load : {&preload_, &pending_load_})
        if (*load && (*load)->job) {
            AsyncLoad& p = *(*load)->progress;
            // Parsing fills the first nine tenths and the rest is left for building. With 3000 of
            // 4000 bytes parsed the fraction is 0.75 and the progress 0.675. Taking the maximum
            // keeps it from going back.
            p.progress = std::max(p.progress, 0.9f * (*load)->job->fraction());
        }
}

// Needs a finished job, since it reads the result without a lock. A scene file that could not be
// read or parsed leaves the current scene running, as in load_scene_file_now.
std::optional<DataError> Engine::build_prepared_scene(const SceneEntry& entry, SceneJob& job) {
    std::optional<DataError> err;
    const PreparedScene& r = *job.result;
    if (r.error) {
        err = r.error;
    } else {
        unload_active_scene();
        active_ = std::make_unique<Scene>(entry.name, entry.index);
        // Set only while this scene is built, so that load_template takes the parsed documents
        // from it; other template loads read from disk.
        prepared_ = job.result;
        err = SceneLoader::add_scene_doc(*this, r.doc, r.label);
        prepared_.reset();
        for (auto& m : modules_) m->scene_loaded();
    }
    if (err) log_error("scene {} not loaded: {}", entry.name, err->message());
    last_load_error_ = err;
    return err;
}

// Carries out the pending load, or returns at once when there is none or its worker is still busy
// and nobody wants to wait; the request then stays for the next call.
void Engine::process_scene_load() {
    update_preload_progress();
    if (!pending_load_) return;
    // Copies: building the scene may queue another load (a component loading one at once).
    const SceneEntry entry = pending_load_->entry;
    std::shared_ptr<AsyncLoad> progress = pending_load_->progress;
    std::shared_ptr<SceneJob> job = pending_load_->job;
    std::optional<DataError> err;
    if (job) {
        if (!job->finished.load()) {
            if (!pending_load_->wait && !wait_for_loads_) return;
            job->wait();
        }
        progress->progress = std::max(progress->progress, 0.9f);
        // Cleared before building and not after, so that a load queued by a component during the
        // build is kept for the next call.
        pending_load_.reset();
        err = build_prepared_scene(entry, *job);
    } else {
        pending_load_.reset();
        err = load_scene_now(entry);
    }
    // A failed load also ends with progress 1 and `done` set, so callers have to look at `error`
    // to tell the two apart.
    progress->error = err;
    progress->progress = 1;
    progress->done = true;
}

}  // namespace platform
