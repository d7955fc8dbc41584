#!/usr/bin/env python3
"""The shared services every scene relies on (coin service, mode flags, sound manager) as one
template, content/templates/Services/Services.json, placed in the start-up scene. Its
components mark themselves to survive scene loads; later copies remove themselves."""
from scenegen import comp, obj, write

REWARD_PER_LEVEL = [100, 150, 200, 250, 300, 350, 400, 450, 500, 550]
COST_OF_PRODUCT = [0, 500, 1500, 3000]  # car i and character i


def services():
    return obj("Services",
               obj("Music", id="music", comps=[comp("AudioSource", clip="synth/music_menu", loop=True, play_on_awake=False, volume=1)]),
               obj("Effects", id="sfx", comps=[comp("AudioSource", clip="synth/click", play_on_awake=False)]),
               obj("Results", id="results", comps=[comp("AudioSource", clip="synth/jingle_win", play_on_awake=False)]),
               comps=[
                   comp("StoreScriptHandler", rewardPerLevels=REWARD_PER_LEVEL, costOfProduct=COST_OF_PRODUCT),
                   comp("ModesSelection"),
                   comp("SoundManager", mainMenuSound="synth/music_menu", gamePlaySound="synth/music_drive",
                        buttonClick="synth/click", levelFailed="synth/jingle_lose", levelComplete="synth/jingle_win",
                        musicSource={"id": "music"}, sfxSource={"id": "sfx"}, levelFail_CompleteSource={"id": "results"}),
                   comp("RewardedAdController"),
                   comp("InterstitialAdController"),
                   comp("FirebaseAnalyticsManager"),
               ])


def main():
    write("templates/Services/Services.json", services())


if __name__ == "__main__":
    main()
