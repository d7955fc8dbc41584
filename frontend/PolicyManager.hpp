#pragma once
// The start-up screen: the privacy policy, accepted once and remembered, then on to the main
// menu after a short pause.
#include "frontend/MenuHelpers.hpp"
#include "platform/core/core.hpp"

#include <string>

class PolicyManager : public platform::Component {
public:
    platform::ObjectRef PolicyPanel;
    std::string url = "https://kerbside.example.org/privacy-policy";  // the stored address wins
    platform::CallList OnAcceptPolicy;
    platform::ObjectRef loadingBar;
    // The indicator's bar: it fills over the pause and with the main menu's files parsed meanwhile.
    platform::Ref<platform::UiImage> loadingFill;

    void ShowPolicy();
    void AcceptOurPrivacyPolicy();
    void VisitWebsite();
    platform::Sequence LoadScene();

    static void reflect(platform::TypeBuilder<PolicyManager>& t);
    void on_create() override;
    void on_late_frame() override;

private:
    void leave();
    menus::PanelLoad panelLoad_;
};
