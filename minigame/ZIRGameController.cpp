/*
 * Runs one zigzag run from start to end screen. on_start loads the stored best score and car,
 * fills the weighted item list and lays the first road; after that on_frame handles the buttons
 * and on_late_frame moves the camera and extends the road as the car nears its end. Points arrive
 * through ChangeScore, which can raise gameSpeed or call Victory. Both endings meet in finish_run,
 * which pays out the money and shows the result. gameSpeed is applied as the engine's time scale,
 * so pausing sets the scale to 0 and leaves gameSpeed intact.
 */
#include "minigame/ZIRGameController.hpp"

#include "ads/FirebaseAnalyticsManager.hpp"
#include "minigame/ZIRAnimation.hpp"
#include "minigame/ZIRPlayer.hpp"
#include "platform/input/input.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Keys.hpp"
#include "shared/Prefs.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Zigzag {

namespace {

// The mini game's money as stored: a negative or damaged value reads as none.
int stored_money(const std::string& key) { return std::max(0, Prefs::GetInt(key, 0)); }

// Adds in 64 bits and caps at INT_MAX, so a large balance stops at the top instead of overflowing:
// 2147483000 plus 1000 stores 2147483647. A negative amount counts as 0, so a run that ends below
// zero costs nothing.
void add_money(const std::string& key, int amount) {
    long long total = static_cast<long long>(stored_money(key)) + std::max(0, amount);
    Prefs::SetInt(key, static_cast<int>(std::min<long long>(total, INT_MAX)));
}

// A missing root, child or Text component leaves the screen as it is, so canvases may omit these
// labels.
void set_child_text(platform::SceneObject* root, const std::string& path, const std::string& value) {
    if (!root) return;
    if (platform::SceneObject* o = root->find_child(path))
        if (auto* text = o->get_component<platform::Text>()) text->set_text(value);
}

// Replaces only the yaw, keeping the pitch and roll the object came with.
void set_heading(platform::SceneObject& o, float heading) {
    platform::Vec3 e = o.euler_angles();
    e.y = heading;
    o.set_euler_angles(e);
}

}  // namespace

void ZIRGameController::reflect(platform::TypeBuilder<ZIRGameController>& t) {
    using C = ZIRGameController;
    // Each range applies to the field named just before it. Two op names differ from their
    // methods: "ChangeScore" goes through a wrapper that rounds a float, and "GameOver" goes to
    // StartGameOver, so the message the dying car sends passes the guard against a second ending.
    t.field("playerObjects", &C::playerObjects)
        .field("currentPlayer", &C::currentPlayer)
        .field("cameraObject", &C::cameraObject)
        .field("turnButton", &C::turnButton)
        .field("confirmButton", &C::confirmButton)
        .field("pauseButton", &C::pauseButton)
        .field("turnDirections", &C::turnDirections)
        .field("turnDirectionIndex", &C::turnDirectionIndex)
        .field("turnDirection", &C::turnDirection)
        .field("roadStraight", &C::roadStraight)
        .field("roadTurn", &C::roadTurn)
        .field("nextRoadSection", &C::nextRoadSection)
        .field("defaultRoadSize", &C::defaultRoadSize)
        .range(1, 1000)
        .field("roadSectionLength", &C::roadSectionLength)
        .range(0, 1000)
        .field("precreateRoads", &C::precreateRoads)
        .range(0, 10000)
        .field("roadDirection", &C::roadDirection)
        .field("previousWasATurn", &C::previousWasATurn)
        .field("itemDrops", &C::itemDrops)
        .field("itemDropList", &C::itemDropList)
        .field("itemDropOffset", &C::itemDropOffset)
        .field("groundObject", &C::groundObject)
        .field("groundDetails", &C::groundDetails)
        .field("detailsOffset", &C::detailsOffset)
        .field("score", &C::score)
        .field("scoreText", &C::scoreText)
        .field("scoreTextSuffix", &C::scoreTextSuffix)
        .field("highScore", &C::highScore)
        .field("scoreToWin", &C::scoreToWin)
        .field("moneyKey", &C::moneyKey)
        .field("gameSpeed", &C::gameSpeed)
        .range(0, 100)
        .field("levelUpEveryScore", &C::levelUpEveryScore)
        .range(1, 1e9f)
        .field("increaseCount", &C::increaseCount)
        .field("levelUpSpeedIncrease", &C::levelUpSpeedIncrease)
        .field("levelUpMessages", &C::levelUpMessages)
        .field("messageObject", &C::messageObject)
        .field("gameCanvas", &C::gameCanvas)
        .field("pauseCanvas", &C::pauseCanvas)
        .field("gameOverCanvas", &C::gameOverCanvas)
        .field("victoryCanvas", &C::victoryCanvas)
        .field("mainMenuLevelName", &C::mainMenuLevelName)
        .field("soundLevelUp", &C::soundLevelUp)
        .field("soundGameOver", &C::soundGameOver)
        .field("soundVictory", &C::soundVictory)
        .field("soundSourceTag", &C::soundSourceTag)
        .field("isGameOver", &C::isGameOver)
        .field("isPaused", &C::isPaused)
        .field("minTurnGap", &C::minTurnGap)
        .range(0, 10)
        .op("ChangeScore", &C::ChangeScoreBy)
        .op("TurnPlayer", &C::TurnPlayer)
        .op("Pause", &C::Pause)
        .op("Unpause", &C::Unpause)
        .op("Restart", &C::Restart)
        .op("MainMenu", &C::MainMenu)
        .op("LevelUp", &C::LevelUp)
        .op("LevelUpEffect", &C::LevelUpEffect)
        .op("Victory", &C::Victory)
        .op("GameOver", &C::StartGameOver)
        .op("SetPlayer", &C::SetPlayer)
        .op("createSection", &C::createSection);
}

void ZIRGameController::on_create() {
    if (pauseCanvas) pauseCanvas->set_active(true);
}

void ZIRGameController::on_start() {
    // Adding zero leaves the totals alone but writes the starting score text.
    ChangeScore(0);
    for (platform::ObjectRef* canvas : {&gameOverCanvas, &victoryCanvas, &pauseCanvas})
        if (*canvas) (*canvas)->set_active(false);
    // The best score is kept per scene, because the key is built from the active scene's name.
    highScore = std::max(0, Prefs::GetInt(Keys::HighScore(engine().active_scene().name()), 0));
    itemDropList.clear();
    // Turns chances into repeated entries, so that a plain random index gives weighted picks:
    // chances of 3 and 1 make four entries, picked 75% and 25% of the time. A drop with no object
    // still takes its entries, and picking one of them places no item.
    for (const auto& drop : itemDrops)
        if (Types::ItemDrop* d = drop.get())
            for (int k = 0; k < d->dropChance; ++k) itemDropList.push_back(d->droppedObject);
    currentPlayer = Prefs::GetInt(Keys::CurrentPlayer, currentPlayer);
    SetPlayer(currentPlayer);
    if (!cameraObject) cameraObject = platform::ObjectRef(engine().find_with_tag("MainCamera"));
    engine().set_time_scale(gameSpeed);
    // The count is in sections, not pieces. With both road pieces set and no corner just built, 20
    // sections are 10 corners and 10 straight runs.
    createSection(precreateRoads);
    // Shows a message and plays the sound for the start of the run; the speed stays as it is.
    LevelUpEffect();
    FirebaseAnalyticsManager::Event("gameplay_minigame", "minigame_mode_started", "minigame_mode_started");
}

platform::SceneObject* ZIRGameController::current_player_object() const {
    if (currentPlayer < 0 || currentPlayer >= static_cast<int>(playerObjects.size())) return nullptr;
    return playerObjects[static_cast<std::size_t>(currentPlayer)].get();
}

// Switches the chosen car on and the others off. With three cars, a request for 5 selects index 2.
// With no cars the index becomes 0, for which current_player_object returns nullptr.
void ZIRGameController::SetPlayer(int playerNumber) {
    // A stored car beyond the list (or below it) reads as the nearest car there is.
    int count = static_cast<int>(playerObjects.size());
    currentPlayer = count > 0 ? std::clamp(playerNumber, 0, count - 1) : 0;
    for (int i = 0; i < count; ++i)
        if (platform::SceneObject* car = playerObjects[static_cast<std::size_t>(i)].get()) car->set_active(i == currentPlayer);
}

void ZIRGameController::on_frame() {
    // The branches exclude each other, so a press does one thing per frame. This matters because
    // turnButton and confirmButton share the same default: the press that unpauses must not also
    // turn the car.
    if (auto* input = engine().module<platform::Input>()) {
        if (isGameOver) {
            if (input->button_down(confirmButton)) Restart();
            else if (input->button_down(pauseButton)) MainMenu();
        } else if (isPaused) {
            if (input->button_down(confirmButton) || input->button_down(pauseButton)) Unpause();
        } else {
            if (input->button_down(turnButton)) TurnPlayer();
            else if (input->button_down(pauseButton)) Pause();
        }
    }
    platform::SceneObject* camera = cameraObject.get();
    platform::SceneObject* ground = groundObject.get();
    if (camera && ground) {
        // The ground follows the camera in x and z at its own height, so the car can't drive off
        // its edge. A plane that moves along would look motionless, so its texture is shifted by
        // -0.4 per unit: camera x 10 gives an offset of -4.
        platform::Vec3 c = camera->position();
        platform::Vec3 g = ground->position();
        ground->set_position({c.x, g.y, c.z});
        platform::Vec2 offset(c.x * -0.4f, c.z * -0.4f);
        for (auto* r : ground->get_components_in_children<platform::MeshRenderer>(true)) r->texture_offset = offset;
    }
}

// Once the car is gone or inactive, the camera stays where it was and the road stops growing.
void ZIRGameController::on_late_frame() {
    platform::SceneObject* car = current_player_object();
    if (!car || !car->active_in_hierarchy()) return;
    platform::Vec3 p = car->position();
    // Adds at most one section per frame. A corner lengthens the road by just one piece, so
    // several frames in a row may build before the newest piece is 20 units away again.
    if (platform::SceneObject* newest = nextRoadSection.get())
        if (glm::distance(p, newest->position()) < 20) createSection(1);
    if (platform::SceneObject* camera = cameraObject.get()) {
        platform::Vec3 c = camera->position();
        camera->set_position({p.x, c.y, p.z});
    }
    if (platform::SceneObject* message = messageObject.get()) message->set_position(p);
}

// Steps to the next heading in the list and wraps at its end: with {0, 90} and index 0, the first
// tap gives 90 and the next gives 0. The car only receives a target here and swings to it in its
// own frames.
void ZIRGameController::TurnPlayer() {
    platform::SceneObject* car = current_player_object();
    if (isPaused || !car) return;
    float heading;
    if (!turnDirections.empty()) {
        turnDirectionIndex = (turnDirectionIndex + 1) % static_cast<int>(turnDirections.size());
        // The remainder of a negative number can be negative in C++, so a negative starting index
        // could otherwise reach outside the list.
        if (turnDirectionIndex < 0) turnDirectionIndex = 0;
        heading = turnDirections[static_cast<std::size_t>(turnDirectionIndex)];
    } else {
        // With no list of headings, the last one sent decides: 0 leads to 90, and anything else to
        // 0.
        heading = turnDirection == 0 ? 90.0f : 0.0f;
    }
    turnDirection = heading;
    car->send_message("SetTurn", heading);
}

// Takes the fastest car in the list, not the one in use, so road already built also suits a car
// chosen later by SetPlayer.
float ZIRGameController::player_speed() const {
    float fastest = 0;
    for (const auto& ref : playerObjects)
        if (platform::SceneObject* car = ref.get())
            if (auto* player = car->get_component<ZIRPlayer>()) fastest = std::max(fastest, player->speed);
    return fastest;
}

// Converts minTurnGap into a distance at the next speed step, then into pieces. For a car speed of
// 10, gameSpeed 1 and a step of 0.1, the car covers 11 * 0.35 = 3.85 units; with pieces of 2 that
// is 1.925, rounded up to 2, less 1, so one straight piece.
int ZIRGameController::minStraightPieces() const {
    // Built about 20 units ahead, the road may be reached after the next speed-up.
    float speed = player_speed() * (gameSpeed + std::max(0.0f, levelUpSpeedIncrease));
    float gap = speed * minTurnGap;
    // One is subtracted because n straight pieces put the corners n + 1 piece lengths apart. The
    // small 1e-4 keeps float noise just above a whole number from adding a piece, and the max
    // keeps a zero road size out of the division.
    int pieces = static_cast<int>(std::ceil(gap / static_cast<float>(std::max(1, defaultRoadSize)) - 1e-4f)) - 1;
    return std::max(0, pieces);
}

// A copy that comes out switched off is switched on, so the originals can be inactive objects.
platform::SceneObject* ZIRGameController::spawn(const platform::SceneObject& original, const platform::Vec3& position,
                                                const platform::Quat& rotation) {
    platform::SceneObject& copy = engine().instantiate(original, position, rotation);
    if (!copy.active_self()) copy.set_active(true);
    return &copy;
}

// Each pass builds either one corner or one straight run, continuing from nextRoadSection, which
// must be set beforehand or nothing is built. previousWasATurn makes the two alternate.
// roadDirection 0 extends the road along z and 90 along x.
void ZIRGameController::createSection(int sectionCount) {
    const float size = static_cast<float>(defaultRoadSize);
    for (int pass = 0; pass < sectionCount; ++pass) {
        platform::SceneObject* newest = nextRoadSection.get();
        if (!newest) return;
        platform::Vec3 at = newest->position();
        if (!previousWasATurn && roadTurn) {
            platform::SceneObject* corner;
            // The corner is placed along the old direction before the direction changes. With size
            // 2 and the newest piece at (0, 0, 0), a road along z gets its corner at (0, 0, 2) and
            // its next straight piece at (2, 0, 2). Coming from x, the same piece is turned to 180
            // to lead back to z.
            if (roadDirection != 90) {
                corner = spawn(*roadTurn, at + platform::Vec3(0, 0, size), roadTurn->rotation());
                roadDirection = 90;
            } else {
                corner = spawn(*roadTurn, at + platform::Vec3(size, 0, 0), roadTurn->rotation());
                set_heading(*corner, 180);
                roadDirection = 0;
            }
            nextRoadSection = platform::ObjectRef(corner);
            corners_.push_back(corner->position());
            previousWasATurn = true;
            continue;
        }
        // previousWasATurn is left unchanged, so without a straight piece a corner is not followed
        // by another corner.
        if (!roadStraight) continue;
        auto& random = engine().random();
        // The two lengths may be given in either order. The draw is rounded to whole pieces and
        // then raised to the minimum the car's speed needs; if both are 0, the run is empty and
        // two corners adjoin.
        float lo = std::min(roadSectionLength.x, roadSectionLength.y), hi = std::max(roadSectionLength.x, roadSectionLength.y);
        int n = static_cast<int>(std::rint(random.range(lo, hi)));
        n = std::max(n, minStraightPieces());
        // Drawn once per run, so the items of one run lie in a line parallel to the road.
        float shift = random.range(-itemDropOffset, itemDropOffset);
        for (int k = 0; k < n; ++k) {
            platform::SceneObject* piece;
            if (roadDirection == 0) {
                piece = spawn(*roadStraight, nextRoadSection->position() + platform::Vec3(0, 0, size), roadStraight->rotation());
            } else {
                piece = spawn(*roadStraight, nextRoadSection->position() + platform::Vec3(size, 0, 0), roadStraight->rotation());
                set_heading(*piece, 90);
            }
            nextRoadSection = platform::ObjectRef(piece);
            platform::Vec3 p = piece->position();
            if (!itemDropList.empty()) {
                const platform::ObjectRef& item = itemDropList[static_cast<std::size_t>(
                    random.range(0, static_cast<int>(itemDropList.size())))];
                if (item) spawn(*item, p + piece->right() * shift, item->rotation());
            }
            // Scenery skips the first and last piece of a run, which keeps it away from the
            // corners: a run of 5 gets it beside pieces 1 to 3, and a run of 2 gets none.
            if (k >= 1 && k <= n - 2 && !groundDetails.empty()) {
                const platform::ObjectRef& detail = groundDetails[static_cast<std::size_t>(
                    random.range(0, static_cast<int>(groundDetails.size())))];
                if (!detail) continue;
                float height = groundObject ? groundObject->position().y : 0;
                platform::SceneObject* d = spawn(*detail, p + platform::Vec3(0, height, 0), detail->rotation());
                // The mesh's width is added to the road's so that the object clears the road. With
                // size 2, a mesh 3 wide and detailsOffset 4, it lands 5 to 9 units from the
                // middle. The sign depends on the direction, so that it stands on the side away
                // from the road's next leg.
                float width = size;
                if (auto* mesh = d->get_component_in_children<platform::MeshRenderer>(true)) width += mesh->bounds().size().x;
                float distance = roadDirection == 90 ? random.range(width, width + detailsOffset)
                                                     : random.range(-width - detailsOffset, -width);
                d->set_position(d->position() + piece->right() * distance);
                // Turning about the world's vertical axis varies the look without tilting an
                // object whose own axes are rotated.
                d->rotate({0, static_cast<float>(random.range(0, 360)), 0}, platform::Space::World);
            }
        }
        // Set even after an empty run, so the next pass builds a corner.
        previousWasATurn = false;
    }
}

// Adds to the total and to the count toward the next speed-up; a negative change lowers both. A
// winning score returns early, so it brings no speed-up.
void ZIRGameController::ChangeScore(int changeValue) {
    score += changeValue;
    if (platform::Text* text = scoreText.get()) {
        text->set_text(std::to_string(score) + scoreTextSuffix);
        if (auto* animation = text->object().get_component<ZIRAnimation>()) animation->Play();
    }
    increaseCount += changeValue;
    if (scoreToWin > 0 && score >= scoreToWin) {
        Victory();
        return;
    }
    // Raises at most one level per call and carries the rest over: with a step of 500, a count of
    // 530 leaves 30. After a jump of 1000 the remaining 500 raises the next level at the following
    // call.
    if (increaseCount >= levelUpEveryScore) {
        increaseCount -= levelUpEveryScore;
        gameSpeed += levelUpSpeedIncrease;
        // While paused the time scale must stay 0; Unpause applies the raised gameSpeed later.
        if (!isPaused && !isGameOver) engine().set_time_scale(gameSpeed);
        LevelUpEffect();
    }
}

// Raises the speed on request without touching increaseCount, so progress toward the next scored
// level is kept.
void ZIRGameController::LevelUp() {
    gameSpeed += levelUpSpeedIncrease;
    engine().set_time_scale(gameSpeed);
    LevelUpEffect();
}

void ZIRGameController::LevelUpEffect() {
    if (platform::SceneObject* message = messageObject.get()) {
        if (auto* animation = message->get_component<ZIRAnimation>()) animation->Play();
        if (!levelUpMessages.empty()) {
            const std::string& text = levelUpMessages[static_cast<std::size_t>(
                engine().random().range(0, static_cast<int>(levelUpMessages.size())))];
            set_child_text(message, "Base/Text", text);
        }
    }
    play_on_source(soundLevelUp);
}

// Finds the audio source by tag at each call; a missing tag, clip, object or source means silence.
void ZIRGameController::play_on_source(const platform::Asset<platform::AudioClip>& clip) const {
    if (soundSourceTag.empty() || !clip) return;
    if (platform::SceneObject* o = engine().find_with_tag(soundSourceTag))
        if (auto* source = o->get_component<platform::AudioSource>()) source->play_one_shot(clip);
}

// isGameOver is set only after the delay, so the running sequence has to be checked too. Otherwise
// a second message during the wait would start another ending and pay the money twice.
void ZIRGameController::StartGameOver(float delay) {
    if (isGameOver || is_sequence_running("GameOver")) return;
    start_sequence("GameOver", GameOver(delay));
}

platform::Sequence ZIRGameController::GameOver(float delay) {
    co_await platform::wait(delay);
    isGameOver = true;
    finish_run(gameOverCanvas.get(), "Base/Panel_PopUpWindow/Panel_Content/TextScore",
               "Base/Panel_PopUpWindow/Panel_Content/TextHighScore");
    play_on_source(soundGameOver);
}

// The money is paid before the canvas check, so a run with no end screen still earns it. The best
// score is updated before its text is written: 120 points against a best of 100 shows 120 on both
// lines.
void ZIRGameController::finish_run(platform::SceneObject* canvas, const std::string& score_path,
                                   const std::string& high_path) {
    for (platform::ObjectRef* panel : {&pauseCanvas, &gameCanvas})
        if (platform::SceneObject* o = panel->get()) engine().destroy(*o);
    add_money(moneyKey, score);
    if (!canvas) return;
    canvas->set_active(true);
    set_child_text(canvas, score_path, "SCORE " + std::to_string(score));
    if (score > highScore) {
        highScore = score;
        Prefs::SetInt(Keys::HighScore(engine().active_scene().name()), score);
    }
    set_child_text(canvas, high_path, "HIGH SCORE " + std::to_string(highScore));
}

// Sets isGameOver at once, without a delay, so StartGameOver turns away later GameOver messages
// and the buttons switch to restart and menu. The message makes the car stop driving.
void ZIRGameController::Victory() {
    isGameOver = true;
    if (platform::SceneObject* car = current_player_object())
        car->send_message("Victory");
    finish_run(victoryCanvas.get(), "Base/TextScore", "Base/TextHighScore");
    play_on_source(soundVictory);
}

// A time scale of 0 halts the car, whose on_frame returns early at that value, and isPaused makes
// TurnPlayer ignore taps.
void ZIRGameController::Pause() {
    isPaused = true;
    engine().set_time_scale(0);
    if (pauseCanvas) pauseCanvas->set_active(true);
    if (gameCanvas) gameCanvas->set_active(false);
}

void ZIRGameController::Unpause() {
    isPaused = false;
    // Returns to gameSpeed instead of 1, so earlier speed-ups survive a pause.
    engine().set_time_scale(gameSpeed);
    if (pauseCanvas) pauseCanvas->set_active(false);
    if (gameCanvas) gameCanvas->set_active(true);
}

void ZIRGameController::Restart() { engine().load_scene(engine().active_scene().name()); }

void ZIRGameController::MainMenu() { engine().load_scene(mainMenuLevelName); }

}  // namespace Zigzag
