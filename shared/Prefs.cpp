/*
 * Forwards typed reads and writes to the engine's settings module. The module is looked up on each
 * call, not cached, so no pointer is left over when one engine ends and another starts.
 */
#include "shared/Prefs.hpp"

#include "platform/core/core.hpp"
#include "platform/settings/settings.hpp"

namespace Prefs {
namespace {

platform::Settings* store() {
    // Without an engine there is nothing to ask, and the calls fall back without a log line.
    if (!platform::Engine::exists()) return nullptr;
    auto* s = platform::engine().module<platform::Settings>();
    if (!s) {
        // Static, so the error is logged once per process, not once per call or per engine.
        static bool warned = false;
        if (!warned) platform::log_error("no settings store: progress is not kept");
        warned = true;
    }
    return s;
}

}  // namespace

int GetInt(std::string_view key, int fallback) {
    auto* s = store();
    return s ? s->get_int(key, fallback) : fallback;
}
float GetFloat(std::string_view key, float fallback) {
    auto* s = store();
    return s ? s->get_float(key, fallback) : fallback;
}
std::string GetString(std::string_view key, std::string_view fallback) {
    auto* s = store();
    return s ? s->get_string(key, fallback) : std::string(fallback);
}
bool HasKey(std::string_view key) {
    auto* s = store();
    return s && s->has_key(key);
}
void SetInt(std::string_view key, int value) {
    if (auto* s = store()) s->set_int(key, value);
}
void SetFloat(std::string_view key, float value) {
    if (auto* s = store()) s->set_float(key, value);
}
void SetString(std::string_view key, std::string_view value) {
    if (auto* s = store()) s->set_string(key, value);
}
void Save() {
    if (auto* s = store()) s->flush();
}

}  // namespace Prefs
