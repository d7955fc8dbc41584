// glTF 2.0 reading through tinygltf: the first skin's joints become the skeleton (reordered so
// parents come first), every primitive of the skinned meshes becomes a SkinnedPrimitive, and
// every animation becomes a clip of the tracks that target the skeleton's joints.
#include "platform/animation/model.hpp"

#include "platform/core/engine.hpp"
#include "platform/core/log.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <tiny_gltf.h>
#pragma GCC diagnostic pop

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

namespace platform {

namespace {

// Thrown by the readers below and caught in read_file, which joins place, a path into the glTF
// document, and problem into one message.
struct Fault {
    std::string place;
    std::string problem;
};

// Reads `accessor` as `count` elements of `width` floats, converting integer components
// (normalised when the accessor says so) and honouring the buffer view's stride.
std::vector<float> read_floats(const tinygltf::Model& m, int index, int width, const std::string& place) {
    if (index < 0 || index >= static_cast<int>(m.accessors.size()))
        throw Fault{place, fmt::format("accessor {} does not exist", index)};
    const tinygltf::Accessor& a = m.accessors[index];
    std::string ap = fmt::format("{} (accessor {})", place, index);
    if (tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type)) != width)
        throw Fault{ap, fmt::format("expected {} components per element", width)};
    if (a.sparse.isSparse) throw Fault{ap, "sparse accessors are not supported"};
    if (a.bufferView < 0 || a.bufferView >= static_cast<int>(m.bufferViews.size()))
        throw Fault{ap, "has no buffer view"};
    const tinygltf::BufferView& view = m.bufferViews[a.bufferView];
    if (view.buffer < 0 || view.buffer >= static_cast<int>(m.buffers.size())) throw Fault{ap, "has no buffer"};
    const std::vector<unsigned char>& data = m.buffers[view.buffer].data;
    int component = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
    int stride = a.ByteStride(view);
    if (component <= 0 || stride <= 0) throw Fault{ap, "has an unknown component type or stride"};
    std::size_t begin = view.byteOffset + a.byteOffset;
    std::size_t element = static_cast<std::size_t>(component) * width;
    // The last element needs only its own bytes, not a whole stride: three 12-byte elements at
    // stride 32 take 2 * 32 + 12 = 76 bytes. The range has to fit both the buffer and the view.
    // The count test comes first because count - 1 would wrap around for an empty accessor.
    if (a.count > 0 && (begin + (a.count - 1) * stride + element > data.size() ||
                        a.byteOffset + (a.count - 1) * stride + element > view.byteLength))
        throw Fault{ap, "reaches past the end of its buffer"};
    std::vector<float> out(a.count * width);
    for (std::size_t i = 0; i < a.count; ++i) {
        const unsigned char* p = data.data() + begin + i * stride;
        for (int c = 0; c < width; ++c) {
            const unsigned char* q = p + c * component;
            float v = 0;
            switch (a.componentType) {
                // memcpy is used for the wider types because q need not be aligned for them.
                case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&v, q, 4); break;
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: v = *q / (a.normalized ? 255.0f : 1.0f); break;
                case TINYGLTF_COMPONENT_TYPE_BYTE:
                    v = static_cast<float>(static_cast<std::int8_t>(*q));
                    // A signed byte reaches -128, and -128 / 127 is just under -1, so the result
                    // is clamped; shorts are treated alike.
                    if (a.normalized) v = std::max(v / 127.0f, -1.0f);
                    break;
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                    std::uint16_t s;
                    std::memcpy(&s, q, 2);
                    v = s / (a.normalized ? 65535.0f : 1.0f);
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_SHORT: {
                    std::int16_t s;
                    std::memcpy(&s, q, 2);
                    v = a.normalized ? std::max(s / 32767.0f, -1.0f) : s;
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                    std::uint32_t s;
                    std::memcpy(&s, q, 4);
                    v = static_cast<float>(s);
                    break;
                }
                default: throw Fault{ap, "has an unknown component type"};
            }
            // Refusing NaN and infinity here spares the callers from testing positions, weights
            // and key times themselves.
            if (!std::isfinite(v)) throw Fault{ap, fmt::format("element {} is not a finite number", i)};
            out[i * width + c] = v;
        }
    }
    return out;
}

// A node carries either a full matrix or separate parts. A 16-value matrix is split into position,
// scale and rotation and wins over the parts; otherwise each part that is present is copied and
// the rest keep the defaults of t.
BoneTransform node_transform(const tinygltf::Node& n) {
    BoneTransform t;
    if (n.matrix.size() == 16) {
        Mat4 m;
        // Both sides are column-major, so i / 4 is the column and i % 4 the row: value 13 lands in
        // m[3][1], the y of the translation.
        for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = static_cast<float>(n.matrix[i]);
        t.position = Vec3(m[3]);
        t.scale = {glm::length(Vec3(m[0])), glm::length(Vec3(m[1])), glm::length(Vec3(m[2]))};
        // Dividing each axis by its length takes the scale out, because quat_cast expects unit
        // axes.
        Mat4 r{Vec4(Vec3(m[0]) / t.scale.x, 0), Vec4(Vec3(m[1]) / t.scale.y, 0), Vec4(Vec3(m[2]) / t.scale.z, 0),
               Vec4(0, 0, 0, 1)};
        t.rotation = glm::normalize(glm::quat_cast(r));
        return t;
    }
    if (n.translation.size() == 3) t.position = {n.translation[0], n.translation[1], n.translation[2]};
    // glTF stores x, y, z, w while this constructor takes w first, hence index 3 in front.
    if (n.rotation.size() == 4)
        t.rotation = glm::normalize(Quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                                         static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2])));
    if (n.scale.size() == 3) t.scale = {n.scale[0], n.scale[1], n.scale[2]};
    return t;
}

// The skeleton of skin 0, and the map from node index to bone index.
void read_skeleton(const tinygltf::Model& m, SkinnedModel& out, std::map<int, int>& bone_of_node) {
    if (m.skins.empty()) throw Fault{"/skins", "the file has no skin"};
    const tinygltf::Skin& skin = m.skins[0];
    if (skin.joints.empty()) throw Fault{"/skins/0/joints", "the skin has no joints"};
    // glTF lists children only, so the links are turned round here to let joint_parent climb from
    // a node to its ancestors.
    std::vector<int> parent_node(m.nodes.size(), -1);
    for (std::size_t i = 0; i < m.nodes.size(); ++i)
        for (int c : m.nodes[i].children) {
            if (c < 0 || c >= static_cast<int>(m.nodes.size()))
                throw Fault{fmt::format("/nodes/{}/children", i), fmt::format("node {} does not exist", c)};
            parent_node[c] = static_cast<int>(i);
        }
    std::map<int, int> joint_slot;  // node -> index in skin.joints
    for (std::size_t i = 0; i < skin.joints.size(); ++i) {
        int n = skin.joints[i];
        if (n < 0 || n >= static_cast<int>(m.nodes.size()))
            throw Fault{fmt::format("/skins/0/joints/{}", i), fmt::format("node {} does not exist", n)};
        joint_slot[n] = static_cast<int>(i);
    }
    // The nearest ancestor that is a joint is a bone's parent; parents are emitted first.
    auto joint_parent = [&](int n) {
        // Nodes between two joints that are not joints themselves are stepped over; a result of -1
        // makes the bone a root.
        for (int p = parent_node[n], guard = 0; p >= 0 && guard < static_cast<int>(m.nodes.size()); p = parent_node[p], ++guard)
            if (joint_slot.count(p)) return p;
        return -1;
    };
    // Adds node n as a bone after its joint ancestors, so a parent's index is smaller than its
    // child's. With joints [5, 3] where node 3 is the parent of 5, emit(5) adds 3 as bone 0 and 5
    // as bone 1, and the later emit(3) returns at once. It is a std::function because the lambda
    // calls itself.
    std::function<void(int)> emit = [&](int n) {
        if (bone_of_node.count(n)) return;
        int p = joint_parent(n);
        if (p >= 0) emit(p);
        Bone b;
        b.name = m.nodes[n].name.empty() ? fmt::format("bone{}", n) : m.nodes[n].name;
        b.parent = p >= 0 ? bone_of_node.at(p) : -1;
        b.bind = node_transform(m.nodes[n]);
        // The index is taken before the push, when the size equals the slot the bone is about to
        // fill.
        bone_of_node[n] = out.skeleton.size();
        out.skeleton.bones.push_back(std::move(b));
    };
    for (int n : skin.joints) emit(n);
    if (skin.inverseBindMatrices >= 0) {
        std::vector<float> ib = read_floats(m, skin.inverseBindMatrices, 16, "/skins/0/inverseBindMatrices");
        if (ib.size() != skin.joints.size() * 16)
            throw Fault{"/skins/0/inverseBindMatrices", "needs one matrix per joint"};
        // Matrices follow the order of skin.joints, not of the bones, so each goes through
        // bone_of_node; with the joints [5, 3] above, matrix 0 belongs to bone 1.
        for (std::size_t i = 0; i < skin.joints.size(); ++i) {
            Mat4 mat;
            for (int k = 0; k < 16; ++k) mat[k / 4][k % 4] = ib[i * 16 + k];
            out.skeleton.bones[bone_of_node.at(skin.joints[i])].inverse_bind = mat;
        }
    } else {
        out.skeleton.compute_inverse_bind();
    }
}

// Each primitive of a node that uses skin 0 becomes its own SkinnedPrimitive with its own
// vertices, joint numbers already translated to bone indices. A mesh shared by two such nodes is
// added twice, and node transforms are not applied to the vertices. Needs the finished
// bone_of_node of read_skeleton.
void read_meshes(const tinygltf::Model& m, SkinnedModel& out, const std::map<int, int>& bone_of_node) {
    const tinygltf::Skin& skin = m.skins[0];
    for (std::size_t ni = 0; ni < m.nodes.size(); ++ni) {
        const tinygltf::Node& node = m.nodes[ni];
        if (node.mesh < 0 || node.skin != 0) continue;
        if (node.mesh >= static_cast<int>(m.meshes.size()))
            throw Fault{fmt::format("/nodes/{}/mesh", ni), fmt::format("mesh {} does not exist", node.mesh)};
        const tinygltf::Mesh& mesh = m.meshes[node.mesh];
        for (std::size_t pi = 0; pi < mesh.primitives.size(); ++pi) {
            const tinygltf::Primitive& prim = mesh.primitives[pi];
            std::string place = fmt::format("/meshes/{}/primitives/{}", node.mesh, pi);
            if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) throw Fault{place, "only triangles are supported"};
            auto attr = [&](const char* name) {
                auto it = prim.attributes.find(name);
                return it == prim.attributes.end() ? -1 : it->second;
            };
            if (attr("POSITION") < 0 || attr("JOINTS_0") < 0 || attr("WEIGHTS_0") < 0)
                throw Fault{place, "a skinned primitive needs POSITION, JOINTS_0 and WEIGHTS_0"};
            SkinnedPrimitive sp;
            std::vector<float> pos = read_floats(m, attr("POSITION"), 3, place + "/POSITION");
            std::size_t n = pos.size() / 3;
            sp.vertices.resize(n);
            // The vertex loop reads every attribute with the same i, so a shorter array would be
            // read past its end.
            auto same_count = [&](const std::vector<float>& v, int width, const char* what) {
                if (v.size() != n * width) throw Fault{place + "/" + what, "has a different count from POSITION"};
            };
            std::vector<float> joints = read_floats(m, attr("JOINTS_0"), 4, place + "/JOINTS_0");
            std::vector<float> weights = read_floats(m, attr("WEIGHTS_0"), 4, place + "/WEIGHTS_0");
            same_count(joints, 4, "JOINTS_0");
            same_count(weights, 4, "WEIGHTS_0");
            std::vector<float> normals, uvs;
            if (attr("NORMAL") >= 0) {
                normals = read_floats(m, attr("NORMAL"), 3, place + "/NORMAL");
                same_count(normals, 3, "NORMAL");
            }
            if (attr("TEXCOORD_0") >= 0) {
                uvs = read_floats(m, attr("TEXCOORD_0"), 2, place + "/TEXCOORD_0");
                same_count(uvs, 2, "TEXCOORD_0");
            }
            for (std::size_t i = 0; i < n; ++i) {
                SkinVertex& v = sp.vertices[i];
                v.position = {pos[i * 3], pos[i * 3 + 1], pos[i * 3 + 2]};
                if (!normals.empty()) v.normal = glm::normalize(Vec3(normals[i * 3], normals[i * 3 + 1], normals[i * 3 + 2]));
                if (!uvs.empty()) v.uv = {uvs[i * 2], uvs[i * 2 + 1]};
                float sum = 0;
                for (int k = 0; k < 4; ++k) {
                    // JOINTS_0 holds positions in skin.joints, so the way to a bone is slot, then
                    // node, then bone index. The range is checked for all four influences,
                    // including those of weight 0.
                    int slot = static_cast<int>(joints[i * 4 + k]);
                    if (slot < 0 || slot >= static_cast<int>(skin.joints.size()))
                        throw Fault{place + "/JOINTS_0", fmt::format("vertex {} names joint {} of {}", i, slot, skin.joints.size())};
                    v.joints[k] = static_cast<std::uint16_t>(bone_of_node.at(skin.joints[slot]));
                    v.weights[k] = weights[i * 4 + k];
                    sum += v.weights[k];
                }
                // Weights are rescaled to sum to 1: 0.5 and 0.3 become 0.625 and 0.375. A sum near
                // zero is refused first since it would be the divisor.
                if (!(sum > 1e-6f)) throw Fault{place + "/WEIGHTS_0", fmt::format("vertex {} has no weight", i)};
                v.weights /= sum;
            }
            if (prim.indices >= 0) {
                std::vector<float> idx = read_floats(m, prim.indices, 1, place + "/indices");
                sp.indices.reserve(idx.size());
                for (float f : idx) {
                    // Indices count within this primitive; render_mesh shifts them when the
                    // primitives are joined.
                    if (f < 0 || f >= static_cast<float>(n)) throw Fault{place + "/indices", fmt::format("index {} past {} vertices", f, n)};
                    sp.indices.push_back(static_cast<std::uint32_t>(f));
                }
            } else {
                // Without indices the vertices are taken in stored order, three to a triangle.
                for (std::size_t i = 0; i < n; ++i) sp.indices.push_back(static_cast<std::uint32_t>(i));
            }
            if (sp.indices.size() % 3 != 0) throw Fault{place, "the index count is not a multiple of 3"};
            if (prim.material >= 0 && prim.material < static_cast<int>(m.materials.size())) {
                const tinygltf::Material& mat = m.materials[prim.material];
                const auto& c = mat.pbrMetallicRoughness.baseColorFactor;
                if (c.size() == 4) sp.color = {float(c[0]), float(c[1]), float(c[2]), float(c[3])};
                if (mat.emissiveFactor.size() == 3)
                    sp.emissive = {float(mat.emissiveFactor[0]), float(mat.emissiveFactor[1]), float(mat.emissiveFactor[2]), 1};
            }
            out.primitives.push_back(std::move(sp));
        }
    }
    if (out.primitives.empty()) throw Fault{"/nodes", "no node draws a mesh with skin 0"};
}

// Fills one track from a sampler: times from its input, values from its output, width floats per
// value. Times are replaced but values are appended, so a second channel for the same bone and
// property leaves unequal counts, which validate then reports.
template <class T>
void read_track(const tinygltf::Model& m, const tinygltf::AnimationSampler& s, int width, Track<T>& track,
                const std::string& place) {
    track.times = read_floats(m, s.input, 1, place + "/input");
    std::vector<float> v = read_floats(m, s.output, width, place + "/output");
    bool cubic = s.interpolation == "CUBICSPLINE";
    std::size_t per_key = cubic ? 3 : 1;  // a cubic key stores in-tangent, value, out-tangent
    if (v.size() != track.times.size() * width * per_key) throw Fault{place, "output and input counts differ"};
    // Cubic tracks are played as linear ones between their key values; the tangents are dropped.
    track.interpolation = s.interpolation == "STEP" ? Interpolation::Step : Interpolation::Linear;
    for (std::size_t i = 0; i < track.times.size(); ++i) {
        // Points at the value of key i, past the in-tangent for cubic data: key 2 of a cubic Vec3
        // starts at (2 * 3 + 1) * 3 = 21.
        const float* e = &v[(i * per_key + (cubic ? 1 : 0)) * width];
        if constexpr (std::is_same_v<T, Quat>)
            track.values.push_back(glm::normalize(Quat(e[3], e[0], e[1], e[2])));
        else
            track.values.push_back(Vec3(e[0], e[1], e[2]));
    }
}

// Channels arrive one per property, so they are gathered into one BoneTrack per bone. Each clip is
// validated against the finished skeleton before it is stored, and one bad clip fails the whole
// file.
void read_clips(const tinygltf::Model& m, SkinnedModel& out, const std::map<int, int>& bone_of_node) {
    for (std::size_t ai = 0; ai < m.animations.size(); ++ai) {
        const tinygltf::Animation& anim = m.animations[ai];
        AnimationClip clip;
        clip.name = anim.name.empty() ? fmt::format("clip{}", ai) : anim.name;
        // Looping comes from a boolean "loop" in the animation's extras; without one the clip
        // keeps the default of AnimationClip, true.
        if (anim.extras.Has("loop") && anim.extras.Get("loop").IsBool()) clip.loop = anim.extras.Get("loop").Get<bool>();
        std::map<int, std::size_t> track_of_bone;
        for (std::size_t ci = 0; ci < anim.channels.size(); ++ci) {
            const tinygltf::AnimationChannel& ch = anim.channels[ci];
            std::string place = fmt::format("/animations/{}/channels/{}", ai, ci);
            auto bone = bone_of_node.find(ch.target_node);
            if (bone == bone_of_node.end()) continue;  // a node outside the skeleton
            if (ch.sampler < 0 || ch.sampler >= static_cast<int>(anim.samplers.size()))
                throw Fault{place, fmt::format("sampler {} does not exist", ch.sampler)};
            const tinygltf::AnimationSampler& s = anim.samplers[ch.sampler];
            // try_emplace stores the current track count only for a bone not seen yet, which is
            // the slot the push below fills. An index is kept rather than a pointer because
            // clip.tracks may move as it grows.
            auto [it, fresh] = track_of_bone.try_emplace(bone->second, clip.tracks.size());
            if (fresh) clip.tracks.push_back(BoneTrack{bone->second, {}, {}, {}});
            BoneTrack& t = clip.tracks[it->second];
            // Other target paths, such as morph weights, are ignored; a track added for one stays
            // empty and sampling skips it.
            if (ch.target_path == "translation") read_track(m, s, 3, t.position, place);
            else if (ch.target_path == "rotation") read_track(m, s, 4, t.rotation, place);
            else if (ch.target_path == "scale") read_track(m, s, 3, t.scale, place);
            else continue;
        }
        // The length is the latest last key over all tracks, measured from time 0: tracks ending
        // at 1.5 and 2 seconds give 2. back() is the largest time only if times rise, which
        // validate confirms next.
        for (const BoneTrack& t : clip.tracks)
            for (const auto* times : {&t.position.times, &t.rotation.times, &t.scale.times})
                if (!times->empty()) clip.length = std::max(clip.length, times->back());
        // Bone 0 has no parent, because emit stores ancestors first.
        clip.root_bone = 0;
        std::string bad = clip.validate(out.skeleton);
        if (!bad.empty()) throw Fault{fmt::format("/animations/{}", ai), bad};
        out.clips.push_back(std::move(clip));
    }
}

}  // namespace

// The pointer leads into clips and is valid only until that vector changes. For equal names the
// first clip is returned.
const AnimationClip* SkinnedModel::find_clip(const std::string& name) const {
    for (const AnimationClip& c : clips)
        if (c.name == name) return &c;
    return nullptr;
}

// Joins all primitives into one vertex and index list on the first call and hands out the same
// mesh afterwards, so later changes to primitives do not show.
std::shared_ptr<const SkinnedMeshData> SkinnedModel::render_mesh() const {
    if (render_mesh_) return render_mesh_;
    auto mesh = std::make_shared<SkinnedMeshData>();
    mesh->bone_count = skeleton.size();
    // Reversed extremes, so that the first vertex sets both corners.
    Vec3 lo(1e30f), hi(-1e30f);
    for (const SkinnedPrimitive& p : primitives) {
        // Offset for this primitive's indices: after a first primitive of 100 vertices, index 0 of
        // the second becomes 100.
        auto base = static_cast<std::uint32_t>(mesh->vertices.size());
        SkinnedMeshPart part;
        part.first = static_cast<std::uint32_t>(mesh->indices.size());
        part.count = static_cast<std::uint32_t>(p.indices.size());
        part.color = p.color;
        part.emissive = p.emissive;
        mesh->parts.push_back(part);
        // Each vertex carries its part number in the slot after the normal, as a float; v.uv is
        // not passed on.
        auto part_index = static_cast<float>(mesh->parts.size() - 1);
        for (const SkinVertex& v : p.vertices) {
            SkinnedMeshVertex out{v.position, v.normal, {part_index, 0}, {v.joints[0], v.joints[1], v.joints[2], v.joints[3]},
                                  v.weights};
            mesh->vertices.push_back(out);
            lo = glm::min(lo, v.position);
            hi = glm::max(hi, v.position);
        }
        for (std::uint32_t i : p.indices) mesh->indices.push_back(base + i);
    }
    // Bounds are centre and half extent: corners (-1, 0, -1) and (1, 2, 1) give (0, 1, 0) and (1,
    // 1, 1). They cover the vertices as stored, before posing.
    if (!mesh->vertices.empty()) mesh->bounds = {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
    if (mesh->parts.size() > static_cast<std::size_t>(kMaxSkinParts))
        log_error("{}: {} coloured parts; a skinned mesh draws {} (the rest take the last colour)", path,
                  mesh->parts.size(), kMaxSkinParts);
    render_mesh_ = mesh;
    return render_mesh_;
}

// Whole triangles only: read_meshes refuses index counts that are not multiples of 3, so the
// division loses nothing for loaded models.
int SkinnedModel::triangle_count() const {
    std::size_t n = 0;
    for (const SkinnedPrimitive& p : primitives) n += p.indices.size() / 3;
    return static_cast<int>(n);
}

std::shared_ptr<SkinnedModel> SkinnedModel::read_file(const std::string& file, std::string& error) {
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(
        [](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
            return true;  // character models carry no textures; images are skipped
        },
        nullptr);
    tinygltf::Model m;
    std::string err, warn;
    bool binary = std::filesystem::path(file).extension() == ".glb";
    bool ok = binary ? loader.LoadBinaryFromFile(&m, &err, &warn, file) : loader.LoadASCIIFromFile(&m, &err, &warn, file);
    if (!ok) {
        error = fmt::format("{}: {}", file, err.empty() ? std::string("cannot be read as glTF") : err);
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
        return nullptr;
    }
    auto out = std::make_shared<SkinnedModel>();
    out->path = file;
    try {
        std::map<int, int> bone_of_node;
        // Must run first: it fills bone_of_node and the skeleton, which the mesh and clip readers
        // look joints up in.
        read_skeleton(m, *out, bone_of_node);
        std::string bad = out->skeleton.validate();
        if (!bad.empty()) throw Fault{"/skins/0", bad};
        read_meshes(m, *out, bone_of_node);
        read_clips(m, *out, bone_of_node);
    } catch (const Fault& f) {
        error = fmt::format("{}: at {}: {}", file, f.place, f.problem);
        return nullptr;
    }
    return out;
}

std::shared_ptr<SkinnedModel> SkinnedModel::load(const std::string& path, std::string& error) {
    std::filesystem::path dir = Engine::exists() ? Engine::current().content_dir() : std::filesystem::path("content");
    std::filesystem::path glb = dir / "models" / (path + ".glb");
    std::filesystem::path gltf = dir / "models" / (path + ".gltf");
    // A .glb is preferred; .gltf is used only when it exists and the .glb does not. With neither,
    // the .glb name is tried, so the error names that file.
    return read_file((std::filesystem::exists(glb) || !std::filesystem::exists(gltf) ? glb : gltf).string(), error);
}

}  // namespace platform
