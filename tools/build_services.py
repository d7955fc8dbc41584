#!/usr/bin/env python3
"""The shared services every scene relies on (coin service, mode flags, sound manager, the
player's settings) as one template, content/templates/Services/Services.json, placed in the
start-up scene. Its components mark themselves to survive scene loads; later copies remove
themselves."""
from scenegen import button, call, canvas, comp, label, obj, panel, rect, write

REWARD_PER_LEVEL = [100, 150, 200, 250, 300, 350, 400, 450, 500, 550]
COST_OF_PRODUCT = [0, 500, 1500, 3000]  # car i and character i


def rewarded_panel():
    """The reward-received panel: a template kept switched off here; the rewarded-video callbacks
    show a copy of it in the scene they run in, and its OK button hides that copy."""
    box = panel("Panel", rect((0.5, 0.5), size=(620, 300)),
                label("Title", "REWARD", rect((0.5, 1), (0, -45), (560, 60)), size=44, color=(1, 0.85, 0.3, 1)),
                label("Text", "Thanks for watching! 50 coins are yours.", rect((0.5, 0.55), size=(560, 80)), size=30),
                button("Ok", rect((0.5, 0), (0, 50), (200, 64)), "OK", color=(0.15, 0.65, 0.30, 0.95),
                       on_click=[call("rewardedPanel", "set_active", False, component="SceneObject")]),
                color=(0.05, 0.07, 0.10, 0.92))
    panel_canvas = canvas("RewardedPanel", box, id="rewardedPanel", order=80)
    panel_canvas["active"] = False
    return panel_canvas


def services():
    return obj("Services",
               obj("Music", id="music", comps=[comp("AudioSource", clip="synth/music_menu", loop=True, play_on_awake=False, volume=1)]),
               obj("Effects", id="sfx", comps=[comp("AudioSource", clip="synth/click", play_on_awake=False)]),
               obj("Results", id="results", comps=[comp("AudioSource", clip="synth/jingle_win", play_on_awake=False)]),
               rewarded_panel(),
               comps=[
                   comp("StoreScriptHandler", rewardPerLevels=REWARD_PER_LEVEL, costOfProduct=COST_OF_PRODUCT),
                   comp("ModesSelection"),
                   comp("SoundManager", mainMenuSound="synth/music_menu", gamePlaySound="synth/music_drive",
                        buttonClick="synth/click", levelFailed="synth/jingle_lose", levelComplete="synth/jingle_win",
                        musicSource={"id": "music"}, sfxSource={"id": "sfx"}, levelFail_CompleteSource={"id": "results"},
                        RewardedPanel={"id": "rewardedPanel"}),
                   comp("RewardedAdController"),
                   comp("InterstitialAdController"),
                   comp("FirebaseAnalyticsManager"),
                   comp("GameSettings"),
               ])


def main():
    write("templates/Services/Services.json", services())


if __name__ == "__main__":
    main()
