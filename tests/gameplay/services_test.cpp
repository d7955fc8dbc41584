/*
 * Loads the startup scene twice in one engine to check that the sound service stays a single
 * object and that its music source keeps playing through the reload. The menu music must be
 * started before the second load, since the later checks compare against the state it leaves.
 */
#include "tests/gameplay/fixture.hpp"

#include "platform/audio/audio.hpp"
#include "progress/SoundManager.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SoundManager, OneInstanceSurvivesLoadsAndKeepsTheMusicPlayingWhenACopyArrives) {
    test::GameWorld world;
    world.engine.load_scene_table();
    ASSERT_FALSE(world.engine.load_scene_now(*world.engine.scene_entry("startup")));
    world.frames(1);
    SoundManager* sm = SoundManager::_SoundManager.get();
    ASSERT_TRUE(sm);
    // Kept as a raw pointer across the reload, so the later checks look at the very source that
    // was playing before it.
    platform::AudioSource* music = sm->musicSource.get();
    ASSERT_TRUE(music);
    EXPECT_TRUE(music->loop) << "the music source loops";
    EXPECT_FALSE(music->play_on_awake);

    sm->playMainMenuSounds(1.0f);
    world.frames(1);
    EXPECT_TRUE(music->is_playing());
    EXPECT_EQ(music->clip.path(), "synth/music_menu");
    EXPECT_FLOAT_EQ(music->volume, 1.0f);

    // Loading the scene again brings a second copy of the services with it.
    ASSERT_FALSE(world.engine.load_scene_now(*world.engine.scene_entry("startup")));
    // The frames let the second copy start and remove itself before the instances are counted.
    world.frames(2);
    EXPECT_EQ(SoundManager::_SoundManager.get(), sm) << "the copy in the reloaded scene removed itself";
    EXPECT_EQ(world.engine.find_components<SoundManager>().size(), 1u);
    EXPECT_TRUE(music->is_playing()) << "the music goes on across the load";
    // Gameplay plays its own music at 0.12 on the same source.
    sm->playGameplaySounds(0.12f);
    EXPECT_EQ(music->clip.path(), "synth/music_drive");
    EXPECT_FLOAT_EQ(music->volume, 0.12f);
    EXPECT_TRUE(music->is_playing());
}

}  // namespace
