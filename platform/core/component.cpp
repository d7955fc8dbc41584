/*
 * Hands sequence, delayed-call and enable requests to the engine, which keeps the records, and
 * finds operations by name through the component's type. Whatever goes through engine() needs an
 * attached object, because engine() dereferences object_. Handles share life_, so clearing its
 * pointer on destruction makes them read null.
 */
#include "platform/core/component.hpp"

#include "platform/core/engine.hpp"

namespace platform {

Component::Component() : life_(std::make_shared<detail::Life>()) { life_->ptr = this; }

Component::~Component() { life_->ptr = nullptr; }

void Component::set_enabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // Before attachment only the flag changes; the engine reads it when the component is added.
    if (object_) engine().component_enabled_changed(*this);
}

SequenceHandle Component::start_sequence(Sequence sequence) { return engine().start_sequence(*this, {}, std::move(sequence)); }

SequenceHandle Component::start_sequence(std::string name, Sequence sequence) {
    return engine().start_sequence(*this, std::move(name), std::move(sequence));
}

// An empty name matches sequences started without one, not all of them.
void Component::stop_sequence(std::string_view name) { engine().stop_sequences(*this, name, false); }
void Component::stop_sequence(SequenceHandle handle) { engine().stop_sequence(handle); }
void Component::stop_all_sequences() { engine().stop_sequences(*this, {}, true); }
bool Component::is_sequence_running(std::string_view name) const { return engine().is_sequence_running(*this, name); }

// A negative period marks a single call, cancelled as it fires; 0 would keep repeating.
void Component::invoke(std::string op, float delay) { engine().add_invoke(*this, std::move(op), delay, -1); }
void Component::invoke_repeating(std::string op, float delay, float period) {
    engine().add_invoke(*this, std::move(op), delay, period);
}
void Component::cancel_invoke() { engine().cancel_invokes(*this, {}, true); }
void Component::cancel_invoke(std::string_view op) { engine().cancel_invokes(*this, op, false); }
bool Component::is_invoking() const { return engine().has_invoke(*this, {}, true); }
bool Component::is_invoking(std::string_view op) const { return engine().has_invoke(*this, op, false); }

bool Component::call(std::string_view op, const Value& arg) {
    if (!type_) return false;
    const OperationInfo* info = type_->operation(op, arg);
    if (!info) return false;
    info->call(*this, arg);
    // True means the operation was found and called, whatever its outcome.
    return true;
}

bool Component::call(std::string_view op) { return call(op, Value{}); }

}  // namespace platform
