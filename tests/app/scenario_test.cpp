/*
 * Plays JSON scenario scripts against a real engine and checks what comes out. The fixture
 * registers small test components, loads the first scene of the test content, and passes each
 * script through Scenario::parse and then run. Results come back by three routes: an exit code,
 * JSON probe lines on one stream and error text on the other. Parsing checks a script against the
 * registered types and the scene table, so both must be in place first; objects and engine modules
 * are looked up when a step is played, which is why a script can parse and still fail its run.
 */
#include "app/scenario.hpp"

#include "platform/core/core.hpp"
#include "platform/input/input.hpp"
#include "platform/services/application.hpp"
#include "platform/settings/settings.hpp"
#include "platform/ui/ui.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

using nlohmann::json;

namespace {

// Stands in for the UI's button: pressing calls its registered "click" operation.
struct ScenarioButton : platform::Component {
    int clicks = 0;
    bool held = false;
    static void reflect(platform::TypeBuilder<ScenarioButton>& t) {
        // The strings are the names that scripts use. A press step looks for "click", and the
        // press_down and press_up steps are expected to reach the operations that change held, so
        // renaming an entry here breaks the scripts below.
        t.field("clicks", &ScenarioButton::clicks)
            .field("held", &ScenarioButton::held)
            .op("click", &ScenarioButton::click)
            .op("press_down", &ScenarioButton::press_down)
            .op("press_up", &ScenarioButton::press_up);
    }
    void click() { ++clicks; }
    void press_down() { held = true; }
    void press_up() { held = false; }
};

enum class Gear { Park, Drive, Reverse };

}  // namespace

// A specialization has to be declared in a namespace that encloses the primary template, which the
// unnamed namespace does not, so that namespace is closed before this and opened again after it.
template <>
struct platform::EnumNames<Gear> {
    // The order follows the enumerators, so that Park, with value 0, gets the first name. The
    // first test relies on it when it expects gear to read as "Park".
    static std::vector<std::string> names() { return {"Park", "Drive", "Reverse"}; }
};

namespace {

struct ScenarioCar : platform::Component {
    float forwardSpeed = 0;
    // The zeros are just the default: the first test expects [1, 2, 3] with no step that sets the
    // field, so the value comes from the loaded scene.
    platform::Vec3 spot{0, 0, 0};
    bool engineOn = false;
    std::string label = "car";
    platform::ObjectRef target;
    Gear gear = Gear::Park;
    int score = 0;
    // 1.5 is exact in binary but 0.1f is not: widened to double it is about 0.1000000015. The
    // first test expects [1.5, 0.1] without a tolerance, so it also checks that float rounding
    // does not fail a probe.
    std::vector<float> lapTimes{1.5f, 0.1f};

    static void reflect(platform::TypeBuilder<ScenarioCar>& t) {
        t.field("forwardSpeed", &ScenarioCar::forwardSpeed)
            .field("spot", &ScenarioCar::spot)
            .field("engineOn", &ScenarioCar::engineOn)
            .field("label", &ScenarioCar::label)
            .field("target", &ScenarioCar::target)
            .field("gear", &ScenarioCar::gear)
            .field("score", &ScenarioCar::score)
            .field("lapTimes", &ScenarioCar::lapTimes)
            .op("StartEngine", &ScenarioCar::StartEngine)
            .op("AddScore", &ScenarioCar::AddScore)
            .op("SetSpeed", &ScenarioCar::SetSpeed)
            .op("SetTarget", &ScenarioCar::SetTarget)
            .op("OpenPage", &ScenarioCar::OpenPage)
            .op("Shout", &ScenarioCar::Shout);
    }
    void StartEngine() { engineOn = true; }
    void AddScore(int n) { score += n; }
    void SetSpeed(float s) { forwardSpeed = s; }
    // A script passes the object as {"path": "Canvas/Panel"}; the path is resolved to a pointer
    // when the step is played, and a probe of target reports the path again.
    void SetTarget(platform::SceneObject* o) { target = o; }
    // The module pointer is used unchecked, so a test must add platform::Application before its
    // script calls this operation.
    void OpenPage(std::string url) { engine().module<platform::Application>()->open_url(url); }
    // The text goes in as an argument, not as the format string, so braces in it are not read as
    // placeholders.
    void Shout(std::string text) { platform::log_error("{}", text); }
    // Adds 1 per frame whatever the frame's length, so with the engine on, forwardSpeed counts
    // frames and lets a test check how many frames a wait step took.
    void on_frame() override {
        if (engineOn) forwardSpeed += 1.0f;
    }
};

// Records what the runner asks of the input module.
struct FakeInput : platform::Input {
    std::vector<std::string> calls;
    // touches() returns a reference, so the empty list has to be a member that outlives the call.
    std::vector<platform::Touch> no_touches;
    float axis(std::string_view) const override { return 0; }
    float axis_raw(std::string_view) const override { return 0; }
    bool button(std::string_view) const override { return false; }
    bool button_down(std::string_view) const override { return false; }
    bool button_up(std::string_view) const override { return false; }
    bool key(platform::Key) const override { return false; }
    bool key_down(platform::Key) const override { return false; }
    bool key_up(platform::Key) const override { return false; }
    const std::vector<platform::Touch>& touches() const override { return no_touches; }
    platform::Vec2 mouse_position() const override { return {0, 0}; }
    platform::Vec3 acceleration() const override { return {0, 0, -1}; }
    // This and the other script_ overrides turn a call into one line of text, so a test can
    // compare the whole sequence, order included, with a list of strings. The reading methods
    // above report an idle device.
    void script_key(platform::Key k, bool down) override {
        calls.push_back(fmt::format("key {} {}", platform::key_name(k), down));
    }
    void script_axis(std::string_view name, std::optional<float> v) override {
        calls.push_back(fmt::format("axis {} {}", name, v ? fmt::format("{}", *v) : "released"));
    }
    void script_button(std::string_view name, bool down) override { calls.push_back(fmt::format("button {} {}", name, down)); }
    void script_touch(int finger, platform::Vec2 p, bool down) override {
        calls.push_back(fmt::format("touch {} {},{} {}", finger, p.x, p.y, down));
    }
    void script_acceleration(std::optional<platform::Vec3> a) override {
        calls.push_back(a ? fmt::format("acceleration {},{},{}", a->x, a->y, a->z) : "acceleration device");
    }
};

// Each test gets a fresh fixture and so a fresh engine and scene, but several play() calls within
// one test act on the same engine, and changes made by an earlier script remain.
struct ScenarioTest : ::testing::Test {
    ScenarioTest() {
        // The types are registered before the scene is loaded, because its objects carry these
        // components and the loader has to know them by name.
        platform::register_type<ScenarioButton>("ScenarioButton");
        platform::register_type<ScenarioCar>("ScenarioCar");
        platform::register_ui_types();
        platform::log_set_echo(false);
        engine.set_content_dir(std::string(KERBSIDE_TEST_DATA) + "/data");
        // The table is loaded first since the next line takes its first entry. ADD_FAILURE is used
        // because the fatal ASSERT macros return from the function and cannot be used in a
        // constructor.
        if (auto e = engine.load_scene_table()) ADD_FAILURE() << e->message();
        if (auto e = engine.load_scene_now(engine.scene_table().front())) ADD_FAILURE() << e->message();
    }
    platform::Engine engine;
    // Both hold the output of the latest play() call; a second call replaces them, so check them
    // before playing again.
    std::string out, err;

    // Checks and plays `script`; returns the exit code, with the probe lines in `lines`.
    int play(const std::string& script, std::vector<json>* lines = nullptr) {
        platform::DataError error;
        auto scenario = app::Scenario::parse(script, "test.json", engine, error);
        if (!scenario) {
            ADD_FAILURE() << error.message();
            // 2 marks a script that did not parse. The tests expect 0 or 1 from a run, so a
            // refused script cannot pass for a failed step.
            return 2;
        }
        std::ostringstream o, e;
        // The step is fixed at 1/60 s, which makes frame counts exact: a wait of 0.5 s takes 30
        // frames.
        int code = scenario->run(engine, 1.0f / 60.0f, o, e);
        out = o.str();
        err = e.str();
        if (lines) {
            std::istringstream in(out);
            // Lines are appended, so a caller that reuses its vector must clear it first.
            // json::parse throws on anything that is not JSON, which fails the test if stray text
            // gets into the probe output.
            for (std::string line; std::getline(in, line);) lines->push_back(json::parse(line));
        }
        return code;
    }
    // Looks the component up afresh on each call instead of keeping a reference. It needs a
    // current scene that has a Car object with this component, because neither pointer is checked.
    ScenarioCar& car() { return *engine.find("Car")->get_component<ScenarioCar>(); }
};

// Goes through the step kinds in one script. StartEngine and a wait of 10 frames bring
// forwardSpeed from 0 to 10; SetSpeed then puts it at 2, and 30 more frames make it 32. The scene
// change comes last because the car is looked up in the first scene.
TEST_F(ScenarioTest, PressingAButtonCallingOperationsAndProbingFieldsRoundTrip) {
    std::vector<json> lines;
    int code = play(R"({"steps": [
        {"press": "Canvas/Panel/PlayButton"},
        {"probe": "field", "path": "Canvas/Panel/PlayButton", "component": "ScenarioButton", "field": "clicks", "expect": 1},
        {"press_down": "PlayButton"},
        {"probe": "field", "path": "PlayButton", "component": "ScenarioButton", "field": "held", "expect": true},
        {"press_up": "PlayButton"},
        {"call": "Car", "component": "ScenarioCar", "op": "StartEngine"},
        {"call": "Car", "op": "AddScore", "arg": 3},
        {"call": "Car", "op": "SetTarget", "arg": {"path": "Canvas/Panel"}},
        {"wait_frames": 10},
        {"probe": "field", "path": "Car", "component": "ScenarioCar", "field": "forwardSpeed", "expect": 10},
        {"probe": "field", "path": "Car", "component": "ScenarioCar", "field": "score", "expect": 3},
        {"probe": "field", "path": "Car", "component": "ScenarioCar", "field": "spot", "expect": [1, 2, 3]},
        {"probe": "field", "path": "Car", "component": "ScenarioCar", "field": "target", "expect": "Canvas/Panel"},
        {"probe": "field", "path": "Car", "component": "ScenarioCar", "field": "gear", "expect": "Park"},
        {"probe": "field", "path": "Car", "component": "ScenarioCar", "field": "lapTimes", "expect": [1.5, 0.1]},
        {"probe": "active", "path": "Canvas/Hidden", "expect": false},
        {"call": "Car", "op": "SetSpeed", "arg": 2},
        {"wait_seconds": 0.5},
        {"probe": "field", "path": "Car", "component": "ScenarioCar", "field": "forwardSpeed", "expect": 32},
        {"load_scene": "second"},
        {"probe": "scene", "expect": "second"}
    ]})",
                    &lines);
    EXPECT_EQ(code, 0) << err;
    // Only probes write a line: of the 21 steps, 11 are probes, and the indexes below count those,
    // not the steps.
    ASSERT_EQ(lines.size(), 11u) << out;
    for (const auto& l : lines) EXPECT_EQ(l["ok"], true) << l.dump();
    // The whole object is compared, so an added or missing member fails too. The frame is 0
    // because no wait came before this probe.
    EXPECT_EQ(lines[0], json::parse(R"({"probe": "field", "path": "Canvas/Panel/PlayButton", "component": "ScenarioButton",
                                        "field": "clicks", "value": 1, "frame": 0, "expect": 1, "ok": true})"));
    EXPECT_EQ(lines[2]["frame"], 10);
    EXPECT_EQ(lines[9]["frame"], 40) << "half a second is 30 frames of 1/60 s";
    // Scene indexes start at 0, so the second entry of the table reports 1.
    EXPECT_EQ(lines[10]["index"], 1);
    // The first line break must directly follow a closing brace, which would not hold if the
    // object were spread over several lines.
    EXPECT_EQ(out.find('\n'), out.find("}\n") + 1) << "one JSON object per line";
}

// The button here is the scene's own UI button, whose bindings lead to the car. The score starts
// at 0, so two presses must add 10 between them. A button that does not take the press makes the
// run return 1 and names the step by its zero-based place.
TEST_F(ScenarioTest, PressingARealUiButtonRunsItsBoundOperations) {
    std::vector<json> lines;
    EXPECT_EQ(play(R"({"steps": [
        {"press": "Menu/Play"},
        {"press": "Menu/Play"},
        {"probe": "field", "path": "Car", "component": "ScenarioCar", "field": "score", "expect": 10}
    ]})",
                   &lines),
              0)
        << err;
    EXPECT_EQ(play(R"({"steps": [{"press": "Menu/Locked"}]})"), 1);
    EXPECT_NE(err.find("/steps/0: Button on Menu/Locked did not take the press"), std::string::npos) << err;
}

TEST_F(ScenarioTest, ExpectationsDecideTheExitCodeAndMarkEachProbe) {
    // The values are set directly before the script is played. The engine stays off, so on_frame
    // leaves forwardSpeed at 2.5 for all the probes.
    car().forwardSpeed = 2.5f;
    car().spot = {1, 2, 3};
    // This opening is left unfinished on purpose: each case supplies the field name, the
    // expectations and the closing brace.
    std::string probe = R"({"probe": "field", "path": "Car", "component": "ScenarioCar", "field": )";
    struct Case {
        std::string rest;
        bool ok;
    };
    // With 2.5 in the field, expecting 2.4 fails alone but passes with a tolerance of 0.2, as the
    // gap is 0.1; for a vector the tolerance covers its elements. An array of another length does
    // not match, and a bound on a string fails. For a list, the bounds apply to its length:
    // lapTimes has two entries, so at_least 2 and at_most 2 both hold.
    const Case cases[] = {
        {R"("forwardSpeed", "expect": 2.5})", true},
        {R"("forwardSpeed", "expect": 2.4})", false},
        {R"("forwardSpeed", "expect": 2.4, "tolerance": 0.2})", true},
        {R"("forwardSpeed", "at_least": 2})", true},
        {R"("forwardSpeed", "at_most": 2})", false},
        {R"("forwardSpeed", "at_least": 2, "at_most": 3})", true},
        {R"("spot", "expect": [1, 2, 3.1], "tolerance": 0.2})", true},
        {R"("spot", "expect": [1, 2]})", false},
        {R"("label", "expect": "car"})", true},
        {R"("label", "at_least": 1})", false},
        {R"("engineOn", "expect": true})", false},
        {R"("target", "expect": null})", true},
        {R"("lapTimes", "at_least": 2, "at_most": 2})", true},
    };
    std::string script = R"({"steps": [)";
    // Comparing addresses finds the first case, which gets no comma before it; this works only
    // while c is a reference into the array.
    for (const auto& c : cases) script += (&c == cases ? "" : ",") + probe + c.rest;
    script += "]}";
    std::vector<json> lines;
    // One failed expectation is enough for exit code 1, yet the line count below shows that the
    // remaining probes are still played.
    EXPECT_EQ(play(script, &lines), 1);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i]["ok"], cases[i].ok) << cases[i].rest;
    EXPECT_NE(err.find("test.json"), std::string::npos);

    // play() appends, so without this at(0) would still be the first line of the earlier run.
    lines.clear();
    EXPECT_EQ(play(R"({"steps": [{"probe": "field", "path": "Car", "component": "ScenarioCar", "field": "score"}]})", &lines), 0)
        << "a probe without expectations only reports";
    EXPECT_FALSE(lines.at(0).contains("ok"));
}

// These scripts parse, but their steps fail when played. The fixture adds no input, settings or
// application module, and the cases about modules depend on that.
TEST_F(ScenarioTest, StepsThatCannotBePlayedAreReportedAndFailTheRun) {
    struct Case {
        const char* step;
        const char* message;
    };
    const Case cases[] = {
        {R"({"press": "Canvas/Panel/Missing"})", "no object \"Canvas/Panel/Missing\""},
        {R"({"press": "Canvas/Hidden"})", "not active"},
        {R"({"press": "Canvas/Panel/Label"})", "has a \"click\" operation"},
        {R"({"call": "Canvas/Panel/Label", "component": "ScenarioCar", "op": "StartEngine"})",
         "has no ScenarioCar component"},
        {R"({"call": "Car", "op": "SetTarget", "arg": {"path": "Nowhere"}})", "no object \"Nowhere\""},
        {R"({"key": "W", "down": true})", "no input module"},
        {R"({"acceleration": null})", "no input module"},
        {R"({"set_setting": "K", "value": 1})", "no settings store"},
        {R"({"probe": "field", "path": "Gone", "component": "ScenarioCar", "field": "score"})", R"("error":"no object)"},
        {R"({"probe": "setting", "key": "K"})", "no settings store"},
        {R"({"probe": "urls"})", "no application services"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // The scene probe at the end can succeed in any state, so its line in the output shows
        // that the run went past the failed step, while the exit code still has to be 1.
        EXPECT_EQ(play(std::string(R"({"steps": [)") + c.step + R"(, {"probe": "scene"}]})"), 1);
        // A failed step reports on the error stream, but a failed probe may put its error into its
        // own JSON line, so both texts are searched.
        EXPECT_NE((err + out).find(c.message), std::string::npos) << err << out;
        EXPECT_NE(out.find(R"("probe":"scene")"), std::string::npos) << "the script goes on after a failed step";
    }
}

TEST_F(ScenarioTest, InputStepsGoToTheInputModule) {
    // Added before the script is played, because input steps look for the module at that point and
    // fail without one. The reference is kept to read the recorded calls afterwards.
    auto& input = engine.add_module<FakeInput>();
    EXPECT_EQ(play(R"({"steps": [
        {"key": "W", "down": true},
        {"key": "Space", "down": false},
        {"axis": "Horizontal", "value": 1},
        {"axis": "Horizontal", "value": null},
        {"button": "Jump", "down": true},
        {"touch": 0, "at": [100, 600], "down": true},
        {"touch": 0, "down": false},
        {"acceleration": [0.5, 0, -1]},
        {"acceleration": null}
    ]})"),
              0)
        << err;
    // The touch that goes up gives no position in the script, so the runner has to repeat the last
    // one for that finger, 100,600. A null value reaches the module as an empty optional, recorded
    // as "released" for an axis and "device" for the acceleration.
    EXPECT_EQ(input.calls, (std::vector<std::string>{"key W true", "key Space false", "axis Horizontal 1",
                                                     "axis Horizontal released", "button Jump true",
                                                     "touch 0 100,600 true", "touch 0 100,600 false",
                                                     "acceleration 0.5,0,-1", "acceleration device"}));
}

// Covers the probes that need modules. A setting is read by key and type, so an int stored as 350
// gives the default when asked for as a float, and writing null removes the key. The urls and log
// probes use up what they report: asked a second time, each must give an empty list.
TEST_F(ScenarioTest, SettingsUrlAndLogProbes) {
    auto& settings = engine.add_module<platform::Settings>();
    settings.open_in_memory();
    engine.add_module<platform::Application>(platform::ApplicationConfig{.headless = true});
    std::vector<json> lines;
    EXPECT_EQ(play(R"({"steps": [
        {"set_setting": "TotalCoinsEarned", "value": 350},
        {"set_setting": "Vol", "value": 0.5},
        {"set_setting": "SFXVol", "value": 1, "type": "float"},
        {"set_setting": "Name", "value": "rider"},
        {"probe": "setting", "key": "TotalCoinsEarned", "expect": 350},
        {"probe": "setting", "key": "TotalCoinsEarned", "type": "float", "default": -1, "expect": -1},
        {"probe": "setting", "key": "SFXVol", "type": "float", "expect": 1},
        {"probe": "setting", "key": "Name", "type": "string", "expect": "rider"},
        {"set_setting": "Name", "value": null},
        {"probe": "setting", "key": "Name", "type": "string", "default": "none", "expect": "none"},
        {"call": "Car", "op": "OpenPage", "arg": "https://x.test/privacy"},
        {"probe": "urls", "expect": ["https://x.test/privacy"]},
        {"probe": "urls", "expect": []},
        {"call": "Car", "op": "Shout", "arg": "boom"},
        {"probe": "log", "level": "error", "contains": "boom", "at_least": 1},
        {"probe": "log", "level": "error", "expect": []}
    ]})",
                   &lines),
              0)
        << err << out;
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0]["present"], true);
    EXPECT_EQ(lines[1]["present"], false) << "an int key is not present as a float";
    // Vol was written without a type, so its fraction made it a float.
    EXPECT_EQ(settings.get_float("Vol"), 0.5f);
    // The value was written as a plain 1; without the explicit "float" in the step it would have
    // been stored as an int.
    EXPECT_EQ(settings.type_of("SFXVol"), platform::SettingType::Float);
    // Index 7 is the first log probe, counting probe lines from 0; its value is a list of entries
    // with a text member.
    EXPECT_EQ(lines[7]["value"][0]["text"], "boom");
}

TEST_F(ScenarioTest, MalformedScriptsAreRefusedWithFilePlaceAndProblem) {
    struct Case {
        std::string script;
        std::string message;  // what the message must hold after "test.json: "
    };
    // Places inside valid JSON are JSON Pointers: steps count from 0, and a slash in a member name
    // is written ~1, so "a/b" becomes a~1b. Text that cannot be read as JSON gets a line and
    // column counted from 1. In the nesting case the opening text is 11 characters long and
    // already two levels deep, so the 199th added bracket, at column 210, is the first to reach
    // level 201. 1e39 fits a double but not a float, whose largest value is about 3.4e38.
    const Case cases[] = {
        {"", "line 1, column 1: the script is not valid JSON"},
        {"{\n\"steps\": [\n{\"wait_frames\": 1}\n{\"press\": \"A\"}\n]}", "line 4, column 1: the script is not valid JSON"},
        {R"([])", "/: expected an object {\"steps\": [...]}"},
        {R"({"steps": {}})", "/steps: expected an array of steps"},
        {R"({"steps": [], "speed": 2})", "/speed: unknown member of the script"},
        {R"({"steps": [3]})", "/steps/0: expected a step object, not the number 3"},
        {R"({"steps": [{"jump": 1}]})", "/steps/0: unknown step: it has none of wait_frames"},
        {R"({"steps": [{"press": "A", "key": "W", "down": true}]})",
         "/steps/0: a step does one thing, but this one has both \"press\" and \"key\""},
        {R"({"steps": [{"wait_frames": 1}, {"wait_frames": -1}]})",
         "/steps/1/wait_frames: expected a whole number, 0 or more"},
        {R"({"steps": [{"wait_frames": 1.5}]})", "/steps/0/wait_frames: expected a whole number"},
        {R"({"steps": [{"wait_seconds": "1"}]})", "/steps/0/wait_seconds: expected a number, 0 or more, not a string"},
        {R"({"steps": [{"press": "A", "frobnicate": 1}]})",
         "/steps/0/frobnicate: unknown member of a press step (allowed: press, comment)"},
        {R"({"steps": [{"press": "A", "a/b": 1}]})", "/steps/0/a~1b: unknown member"},
        {R"({"steps": [{"key": "W"}]})", "/steps/0: a key step needs \"down\""},
        {R"({"steps": [{"key": "Q1", "down": true}]})", "/steps/0/key: unknown key \"Q1\""},
        {R"({"steps": [{"touch": 0, "down": true}]})", "/steps/0: a touch that goes down needs \"at\""},
        {R"({"steps": [{"touch": 0, "at": [1], "down": true}]})", "/steps/0/at: expected an array [x, y]"},
        {R"({"steps": [{"acceleration": [0, 1]}]})", "/steps/0/acceleration: expected an array [x, y, z]"},
        {R"({"steps": [{"axis": "Horizontal"}]})", "/steps/0: an axis step needs \"value\""},
        {R"({"steps": [{"call": "Car", "op": "Nope"}]})", "/steps/0/op: no component type has an operation \"Nope\""},
        {R"({"steps": [{"call": "Car", "component": "ScenarioCar", "op": "AddScore"}]})",
         "/steps/0/op: ScenarioCar.AddScore takes an int argument"},
        {R"({"steps": [{"call": "Car", "component": "ScenarioCar", "op": "StartEngine", "arg": 1}]})",
         "/steps/0/arg: ScenarioCar.StartEngine takes no argument"},
        {R"({"steps": [{"call": "Car", "component": "NoSuchType", "op": "x"}]})",
         "/steps/0/component: no component type \"NoSuchType\" is registered"},
        {R"({"steps": [{"call": "Car", "op": "AddScore", "arg": [1, 2]}]})",
         "/steps/0/arg: expected true, false, an integer"},
        {R"({"steps": [{"call": "Car", "op": "AddScore", "arg": 99999999999}]})",
         "/steps/0/arg: expected true, false, an integer"},
        {R"({"steps": [{"load_scene": "nowhere"}]})",
         "/steps/0/load_scene: no scene \"nowhere\" in the scene table (scenes: first, second)"},
        {R"({"steps": [{"probe": 1}]})", "/steps/0/probe: expected the probe's kind as a string"},
        {R"({"steps": [{"probe": "velocity"}]})",
         "/steps/0/probe: unknown probe \"velocity\" (probes: field, setting, active, position, log, scene, urls, analytics)"},
        {R"({"steps": [{"probe": "field", "path": "Car", "component": "ScenarioCar"}]})",
         "/steps/0: a field probe needs \"field\""},
        {R"({"steps": [{"probe": "field", "path": "Car", "component": "ScenarioCar", "field": "speed"}]})",
         "/steps/0/field: component type ScenarioCar has no field \"speed\" (fields: forwardSpeed, spot"},
        {R"({"steps": [{"probe": "scene", "tolerance": 1}]})", "/steps/0/tolerance: a tolerance applies to \"expect\""},
        {R"({"steps": [{"probe": "setting", "key": "K", "type": "double"}]})",
         "/steps/0/type: expected \"int\", \"float\" or \"string\""},
        {R"({"steps": [{"probe": "setting", "key": "K", "default": "x"}]})",
         "/steps/0/default: the default of an int setting cannot be a string"},
        {R"({"steps": [{"probe": "log", "at_least": "1"}]})", "/steps/0/at_least: expected a number"},
        {R"({"steps": [{"set_setting": "K", "value": "x", "type": "int"}]})",
         "/steps/0/value: an int setting cannot hold a string"},
        {R"({"steps": [{"wait_seconds": 1e400}]})", "line 1, column 29: the number 1e400 is beyond the range of a double"},
        {"\n  -1e400", "line 2, column 3: the number -1e400 is beyond the range of a double"},
        {"{\"steps\": [" + std::string(150000, '[') + std::string(150000, ']') + "]}",
         "line 1, column 210: the script nests deeper than 200 levels"},
        {R"({"steps": [{"set_setting": "K", "value": 1e39, "type": "float"}]})",
         "/steps/0/value: the number 1e+39 is beyond the range of a float"},
        {R"({"steps": [{"set_setting": "K", "value": -1e39}]})", "/steps/0/value: the number -1e+39 is beyond"},
        {R"({"steps": [{"probe": "setting", "key": "K", "type": "float", "default": 1e39}]})",
         "/steps/0/default: the number 1e+39 is beyond"},
        {R"({"steps": [{"axis": "Horizontal", "value": 1e39}]})", "/steps/0/value: the number 1e+39 is beyond"},
        {R"({"steps": [{"acceleration": [0, 1e39, 0]}]})", "/steps/0/acceleration: the number 1e+39 is beyond"},
        {R"({"steps": [{"call": "Car", "op": "SetSpeed", "arg": 1e39}]})", "/steps/0/arg: the number 1e+39 is beyond"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        platform::DataError error;
        EXPECT_FALSE(app::Scenario::parse(c.script, "test.json", engine, error).has_value());
        std::string message = error.message();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: the file name and place must come first, while a case may leave off the end of a
        // long message.
        EXPECT_EQ(message.rfind("test.json: " + c.message, 0), 0u) << message;
    }
}

TEST_F(ScenarioTest, AScriptFileIsReadOnlyUpToItsSizeLimit) {
    platform::DataError error;
    // /dev/zero has no end and no useful size to ask for beforehand, so the limit has to be
    // applied while reading; a loader that read to the end first would not return.
    EXPECT_FALSE(app::Scenario::load("/dev/zero", engine, error).has_value()) << "an endless file is refused, not read";
    EXPECT_EQ(error.message(), "/dev/zero: the script is larger than 4 MiB; a script is a short list of steps");
    EXPECT_FALSE(app::Scenario::load("/no/such/script.json", engine, error).has_value());
    EXPECT_EQ(error.message(), "/no/such/script.json: cannot read the script");
}

}  // namespace
