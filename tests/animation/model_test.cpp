/*
 * Reads glTF models back through SkinnedModel and compares skeleton, mesh and clips with known
 * values. The first tests write the fixture figure to a temporary file, so expected numbers follow
 * from its keys; another breaks a copy of its JSON in one place per case and checks the reported
 * error. The last test takes the character files and the controller from the content folder and
 * checks that they fit each other: bones, clip names, walking speed and foot height.
 */
#include "platform/animation/animation.hpp"
#include "tests/animation/gltf_fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

using platform::SkinnedModel;

namespace {

using fixture::temp_file;

TEST(SkinnedModelTest, ReadsSkeletonMeshAndClipsOfAGltfFile) {
    // The suite's other test writes the same name; temp_file gives each process its own folder, so
    // parallel runs do not meet.
    auto file = temp_file("figure.gltf");
    fixture::figure().write(file);
    std::string error;
    auto m = SkinnedModel::read_file(file.string(), error);
    ASSERT_TRUE(m) << error;

    ASSERT_EQ(m->skeleton.size(), 4);
    EXPECT_EQ(m->skeleton.find("LeftFoot"), 3);
    EXPECT_EQ(m->skeleton.bones[3].parent, 2);
    EXPECT_EQ(m->skeleton.bones[0].parent, -1);
    // Without inverse bind matrices they come from the bind pose: the foot's origin maps to zero.
    platform::Vec4 foot = m->skeleton.bones[3].inverse_bind * platform::Vec4(0.1f, 0.05f, 0, 1);
    EXPECT_NEAR(glm::length(platform::Vec3(foot)), 0, 1e-5f);

    ASSERT_EQ(m->primitives.size(), 1u);
    // The fixture has one triangle for each of its 4 bones and no index list.
    EXPECT_EQ(m->triangle_count(), 4);
    // Written as (2, 0, 0, 0) in the file, so a 1 here shows that the reader scaled the weights to
    // sum 1.
    EXPECT_FLOAT_EQ(m->primitives[0].vertices[0].weights.x, 1);
    EXPECT_FLOAT_EQ(m->primitives[0].color.b, 0.8f);

    ASSERT_TRUE(m->find_clip("walk"));
    EXPECT_FLOAT_EQ(m->find_clip("walk")->length, 1);
    // The fixture marks only "jump", with a "loop" of false in its extras; a clip without that
    // mark loops.
    EXPECT_TRUE(m->find_clip("walk")->loop);
    EXPECT_FALSE(m->find_clip("jump")->loop);

    platform::Pose pose;
    // The clips key only the hips, so the bind pose has to fill the other bones before a clip is
    // sampled over it.
    m->skeleton.bind_pose(pose);
    // The walk moves the hips from z 0 to 1 in 1 s, so a quarter of a second gives 0.25.
    m->find_clip("walk")->sample(0.25f, pose);
    EXPECT_NEAR(pose[0].position.z, 0.25f, 1e-6f);
    m->find_clip("jump")->sample(9, pose);  // a one-shot holds its last key
    EXPECT_NEAR(pose[0].position.y, 1.5f, 1e-6f);
}

TEST(SkinnedModelTest, RootMotionCountsWholeCyclesOfALoop) {
    auto file = temp_file("figure.gltf");
    fixture::figure().write(file);
    std::string error;
    auto m = SkinnedModel::read_file(file.string(), error);
    ASSERT_TRUE(m) << error;
    const platform::AnimationClip& walk = *m->find_clip("walk");
    EXPECT_NEAR(walk.root_motion(0.25f, 0.75f).position.z, 0.5f, 1e-5f);
    // From 0.5 to 2.75 is 2.25 cycles of 1 m each. Subtracting the two sampled positions alone
    // would give 0.75 - 0.5 = 0.25 and lose the two whole cycles.
    EXPECT_NEAR(walk.root_motion(0.5f, 2.75f).position.z, 2.25f, 1e-5f);
    EXPECT_NEAR(walk.root_motion(0.5f, 2.75f).position.y, 0, 1e-6f);  // travel over the ground only
}

TEST(SkinnedModelTest, BrokenFilesAreReportedWithTheFileAndThePlace) {
    struct Case {
        const char* name;
        // Changes a fresh copy of the figure in place before it is written.
        std::function<void(fixture::Gltf&)> breaks;
        const char* expect;
    };
    // The first case also drops the node's own "skin" entry, so that no reference to the erased
    // list is left behind. With the joints cut to two, the vertices of bones 2 and 3 still name
    // joints that no longer exist. Accessor 0 holds the 12 positions, far fewer than the 1000 it
    // then claims.
    const Case cases[] = {
        {"no skin", [](fixture::Gltf& g) { g.doc.erase("skins"); g.doc["nodes"][4].erase("skin"); }, "no skin"},
        {"no weights", [](fixture::Gltf& g) { g.doc["meshes"][0]["primitives"][0]["attributes"].erase("WEIGHTS_0"); },
         "/meshes/0/primitives/0"},
        {"joint out of range", [](fixture::Gltf& g) { g.doc["skins"][0]["joints"] = {0, 1}; }, "JOINTS_0"},
        {"accessor past its buffer", [](fixture::Gltf& g) { g.doc["accessors"][0]["count"] = 1000; }, ""},
        {"not glTF", [](fixture::Gltf& g) { g.doc = {{"hello", 1}}; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Gltf g = fixture::figure();
        c.breaks(g);
        auto file = temp_file("broken.gltf");
        g.write(file);
        // The message must name the file and, where the case gives one, the place inside it.
        std::string error;
        EXPECT_FALSE(SkinnedModel::read_file(file.string(), error));
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
}

}  // namespace

namespace {

// The shipped people: every body loads, fits the skinning limit, has every clip the shared
// controller plays, and walks with a foot on the ground (a run leaves it briefly) at the pace its
// clip carries.
TEST(ShippedPeopleTest, EveryBodyHasItsClipsAndKeepsAFootOnTheGround) {
    std::string error;
    auto controller = platform::AnimatorController::parse(
        [] {
            // The controller is read from the source content folder and parsed once, then held
            // against every body.
            std::ifstream in(std::string(KERBSIDE_SOURCE_CONTENT) + "/animation/humanoid.json");
            return std::string(std::istreambuf_iterator<char>(in), {});
        }(),
        "humanoid.json", error);
    ASSERT_TRUE(controller) << error;
    for (const char* body : {"man", "woman", "elder", "teen"}) {
        SCOPED_TRACE(body);
        auto m = SkinnedModel::read_file(std::string(KERBSIDE_SOURCE_CONTENT) + "/models/characters/" + body + ".glb", error);
        ASSERT_TRUE(m) << error;
        EXPECT_LE(m->skeleton.size(), platform::kMaxSkinBones);
        EXPECT_LT(m->triangle_count(), 6000);
        // Walks the enum by number up to its Count entry, so a bone added before Count is checked
        // too; find gives an index, and a negative one means the bone is absent.
        for (int h = 0; h < static_cast<int>(platform::HumanBone::Count); ++h)
            EXPECT_GE(m->skeleton.find(platform::human_bone_name(static_cast<platform::HumanBone>(h))), 0);
        for (const auto& layer : controller->layers) {
            for (const auto& state : layer.states) {
                // A state plays one clip or blends several; a blend state has an empty clip name,
                // and its clips are checked point by point below.
                if (!state.clip.empty()) {
                    EXPECT_TRUE(m->find_clip(state.clip)) << state.clip;
                }
                for (const auto& p : state.blend) {
                    EXPECT_TRUE(m->find_clip(p.clip)) << p.clip;
                }
            }
        }
        struct Gait {
            const char* clip;
            float speed;   // metres per second
            float flight;  // metres both feet may leave the ground between steps
        };
        int lfoot = m->skeleton.find("LeftFoot"), rfoot = m->skeleton.find("RightFoot");
        for (Gait g : {Gait{"walk", 1.45f, 0}, Gait{"run", 3.9f, 0.06f}}) {
            const platform::AnimationClip& c = *m->find_clip(g.clip);
            // Travel over one whole cycle divided by its length is the average speed, which the
            // tolerance holds to within 0.05 m/s.
            EXPECT_NEAR(c.root_motion(0, c.length).position.z / c.length, g.speed, 0.05f) << g.clip;
            // Twenty even samples from 0 to 19/20 of the clip; the end is left out because in a
            // loop it is the start again.
            for (int i = 0; i < 20; ++i) {
                platform::Pose pose;
                m->skeleton.bind_pose(pose);
                c.sample(c.length * i / 20, pose);
                std::vector<platform::Mat4> mm;
                m->skeleton.model_matrices(pose, mm);
                // The lower ankle is taken, since either foot may be the one that carries the body
                // at this moment.
                float lowest = std::min(mm[lfoot][3].y, mm[rfoot][3].y);
                // The inverse bind matrix moves the ankle to the origin, so for a bone without
                // bind rotation its translation is the negated ankle position: -0.08 there means
                // an ankle 0.08 m up.
                float bind_ankle = m->skeleton.bones[lfoot].inverse_bind[3].y * -1;
                EXPECT_GT(lowest, bind_ankle - 0.02f) << g.clip << " at " << i;  // never through the ground
                // The allowed band is 2 cm either way plus the flight: a walk may lift the lower
                // ankle 0.02 m above its bind height, a run 0.08 m.
                EXPECT_LT(lowest, bind_ankle + 0.02f + g.flight) << g.clip << " at " << i;
            }
        }
    }
}

}  // namespace
