#pragma once
// Makes the analytics SDK ready once at start-up and sends the game's events: a name and one
// parameter with a text or number value. Sending needs no instance and does not wait for the
// dependency check. Nothing is collected before the privacy policy is accepted, nor while the
// player has turned analytics off in the settings.
#include "platform/core/core.hpp"

#include <string>

namespace platform {
enum class AnalyticsStatus;
}

class FirebaseAnalyticsManager : public platform::Component {
public:
    // Settings-store key of the player's analytics switch: int, 1 on (the default), 0 off.
    static constexpr const char* kAnalyticsKey = "Kerbside.Analytics";

    static void Event(const std::string& SceneName, const std::string& Identifier, const std::string& value);
    static void Event(const std::string& SceneName, const std::string& Identifier, float value);

    // The policy is accepted and the switch is on.
    static bool collection_allowed();

    int dependency_status() const { return dependencyStatus; }
    bool firebase_initialized() const { return firebaseInitialized; }

    static void reflect(platform::TypeBuilder<FirebaseAnalyticsManager>& t);
    void on_create() override;
    void on_start() override;

protected:
    bool firebaseInitialized = false;

private:
    int dependencyStatus = 7;  // unspecified until the check answers

    // The one live manager; a copy in a later scene removes itself, so the check runs once.
    static inline platform::Ref<FirebaseAnalyticsManager> live_;

    void on_dependencies(platform::AnalyticsStatus status);
};
