#pragma once
// The zigzag game: builds the road ahead of the car from straight and corner pieces with items
// on them, swings the car between its two headings on a tap, counts the score, speeds the game
// up every levelUpEveryScore points and ends the run with the score, the best score and the
// mini game's money.
#include "platform/audio/audio.hpp"
#include "platform/core/core.hpp"
#include "minigame/Types.hpp"

#include <string>
#include <vector>

namespace platform {
class Text;
}

namespace Zigzag {

class ZIRGameController : public platform::Component {
public:
    // Cars
    std::vector<platform::ObjectRef> playerObjects;
    int currentPlayer = 0;
    platform::ObjectRef cameraObject;
    // Controls
    std::string turnButton = "Submit";
    std::string confirmButton = "Submit";
    std::string pauseButton = "Cancel";
    std::vector<float> turnDirections{0, 90};
    int turnDirectionIndex = 0;
    float turnDirection = 0;
    // Road
    platform::ObjectRef roadStraight;
    platform::ObjectRef roadTurn;
    platform::ObjectRef nextRoadSection;
    int defaultRoadSize = 2;
    platform::Vec2 roadSectionLength{0, 5};
    int precreateRoads = 20;
    float roadDirection = 0;
    bool previousWasATurn = false;
    // Items
    std::vector<platform::Ref<Types::ItemDrop>> itemDrops;
    std::vector<platform::ObjectRef> itemDropList;
    float itemDropOffset = 0.5f;
    // Scenery
    platform::ObjectRef groundObject;
    std::vector<platform::ObjectRef> groundDetails;
    float detailsOffset = 4;
    // Score
    int score = 0;
    platform::Ref<platform::Text> scoreText;
    std::string scoreTextSuffix = "$";
    int highScore = 0;
    int scoreToWin = 0;
    std::string moneyKey = "Money";
    // Speed
    float gameSpeed = 1;
    int levelUpEveryScore = 500;
    int increaseCount = 0;
    float levelUpSpeedIncrease = 0.1f;
    std::vector<std::string> levelUpMessages;
    platform::ObjectRef messageObject;
    // Screens
    platform::ObjectRef gameCanvas;
    platform::ObjectRef pauseCanvas;
    platform::ObjectRef gameOverCanvas;
    platform::ObjectRef victoryCanvas;
    std::string mainMenuLevelName = "MainMenu";
    // Sound
    platform::Asset<platform::AudioClip> soundLevelUp;
    platform::Asset<platform::AudioClip> soundGameOver;
    platform::Asset<platform::AudioClip> soundVictory;
    std::string soundSourceTag = "GameController";
    // State
    bool isGameOver = false;
    bool isPaused = false;
    // The shortest time, in real seconds at the speed the road is built for, between two corners:
    // the road never asks for two taps closer together than this.
    float minTurnGap = 0.35f;

    void ChangeScore(int changeValue);
    void TurnPlayer();
    void Pause();
    void Unpause();
    void Restart();
    void MainMenu();
    void LevelUp();
    void LevelUpEffect();
    void Victory();
    platform::Sequence GameOver(float delay);
    void SetPlayer(int playerNumber);
    void createSection(int sectionCount);

    // The car in use, or nullptr when it is gone (it died) or the list has none.
    platform::SceneObject* current_player_object() const;
    // The straight pieces each run needs at least, so that corners are far enough apart for the
    // car's speed at the next speed-up.
    int minStraightPieces() const;
    // Where each corner was built, in build order (the road generator's record, for checks).
    const std::vector<platform::Vec3>& corner_positions() const { return corners_; }

    static void reflect(platform::TypeBuilder<ZIRGameController>& t);
    void on_create() override;
    void on_start() override;
    void on_frame() override;
    void on_late_frame() override;

private:
    void ChangeScoreBy(float changeValue) { ChangeScore(static_cast<int>(std::lround(changeValue))); }
    void StartGameOver(float delay);
    void finish_run(platform::SceneObject* canvas, const std::string& score_path, const std::string& high_path);
    void play_on_source(const platform::Asset<platform::AudioClip>& clip) const;
    platform::SceneObject* spawn(const platform::SceneObject& original, const platform::Vec3& position,
                                 const platform::Quat& rotation);
    float player_speed() const;
    std::vector<platform::Vec3> corners_;
};

}  // namespace Zigzag
