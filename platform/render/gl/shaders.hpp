#pragma once
// GLSL 3.30 sources of the renderer's programs.
namespace platform::shaders {

inline constexpr int kMaxLights = 16;  // lights of a frame, at most
inline constexpr int kLightsPerMesh = 4;  // the longest list of lights one mesh can carry

// Meshes, lit by the sun (with its shadow map), the ambient light, point and spot lights, and fogged.
// Per-instance attributes (model and normal matrices, colour, emissive, texture transform, the
// lights that reach the mesh) come from an instance buffer, or as constant attributes when drawn
// one by one.
// What every lit vertex shader starts with: the mesh's attributes, the per-instance attributes
// and the outputs kLitFragment takes. Compiled in front of kLitVertex and kSkinnedVertex.
inline constexpr const char* kLitVertexHead = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 i_model0;
layout(location = 4) in vec4 i_model1;
layout(location = 5) in vec4 i_model2;
layout(location = 6) in vec4 i_model3;
layout(location = 7) in vec4 i_normal0;
layout(location = 8) in vec4 i_normal1;
layout(location = 9) in vec4 i_normal2;
layout(location = 10) in vec4 i_color;
layout(location = 11) in vec4 i_emissive;
layout(location = 12) in vec4 i_uv;
layout(location = 13) in vec4 i_lights;
uniform mat4 u_view_projection;
out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_color;
out vec4 v_emissive;
flat out vec4 v_lights;
)";

inline constexpr const char* kLitVertex = R"(
void main() {
    mat4 model = mat4(i_model0, i_model1, i_model2, i_model3);
    vec4 world = model * vec4(a_position, 1.0);
    v_normal = mat3(i_normal0.xyz, i_normal1.xyz, i_normal2.xyz) * a_normal;
    v_world = world.xyz;
    v_uv = a_uv * i_uv.zw + i_uv.xy;
    v_color = i_color;
    v_emissive = i_emissive;
    v_lights = i_lights;
    gl_Position = u_view_projection * world;
}
)";

// Compiled once per quality level, with these defines put in front (see lit_defines()):
//   TRANSPARENT    0 or 1: blended meshes keep their alpha and drop empty texels; the opaque
//                  variant never discards, so that software GL can test depth before shading
//   SHADOW_TAPS    0 (no shadow map), 1 (one filtered tap) or 9 (soft edges)
//   MAX_LIGHTS     size of the frame's arrays of point and spot lights, 0 for none
//   LIGHT_LIST     0: each pixel tries every light of the frame; 1: only the lights listed for its
//                  mesh (up to kLightsPerMesh indices, -1 past the last), so that pixels out of
//                  every light's reach cost nothing for the lights and the rest pay for a few.
//                  The loop's bound is a uniform: a constant one is unrolled, and software GL
//                  then runs every slot for every pixel
//   SPECULAR       0 or 1: highlights of the sun and the lights
inline constexpr const char* kLitFragment = R"(
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
in vec4 v_emissive;
flat in vec4 v_lights;
uniform sampler2D u_texture;
uniform sampler2DShadow u_shadow_map;
uniform mat4 u_shadow_matrix;
uniform float u_shadow_strength;   // 0: no shadow map this frame
uniform float u_shadow_texel;      // one texel of the shadow map in texture units
uniform float u_shadow_offset;     // metres the lookup moves along the normal
uniform vec3 u_sun_direction;      // towards the sun
uniform vec3 u_sun_color;
uniform vec3 u_ambient_sky;
uniform vec3 u_ambient_ground;
uniform vec3 u_camera;
uniform vec3 u_fog_color;
uniform vec2 u_fog;                // start, 1 / (end - start); 0 scale: no fog
uniform int u_light_count;
uniform int u_lights_per_mesh;
#if MAX_LIGHTS > 0
uniform vec4 u_light_position[MAX_LIGHTS];   // xyz, range (0: directional)
uniform vec4 u_light_color[MAX_LIGHTS];      // rgb times intensity, cos of the inner cone
uniform vec4 u_light_direction[MAX_LIGHTS];  // xyz the way it shines, cos of the outer cone (-2: not a spot)
#endif
out vec4 o_color;

#if MAX_LIGHTS > 0
void add_light(int i, vec3 n, vec3 to_eye, inout vec3 diffuse, inout vec3 specular) {
    vec3 l;
    float att = 1.0;
    if (u_light_position[i].w <= 0.0) {
        l = -u_light_direction[i].xyz;
    } else {
        vec3 to_light = u_light_position[i].xyz - v_world;
        float dist = length(to_light);
        float x = clamp(1.0 - dist / u_light_position[i].w, 0.0, 1.0);
        if (x <= 0.0) return;
        l = to_light / max(dist, 1e-4);
        att = x * x;
        if (u_light_direction[i].w > -1.5)
            att *= smoothstep(u_light_direction[i].w, u_light_color[i].w, dot(-l, u_light_direction[i].xyz));
    }
    if (att <= 0.0) return;
    float nl = max(dot(n, l), 0.0);
    diffuse += u_light_color[i].rgb * (nl * att);
#if SPECULAR
    vec3 hl = normalize(l + to_eye);
    specular += u_light_color[i].rgb * (pow(max(dot(n, hl), 0.0), 48.0) * 0.25 * att * step(0.0, dot(n, l)));
#endif
}
#endif

float sun_shadow(vec3 n) {
#if SHADOW_TAPS == 0
    return 1.0;
#else
    if (u_shadow_strength <= 0.0 || v_emissive.a < 0.5) return 1.0;
    // Pushing the lookup along the normal keeps lit faces from shadowing themselves.
    vec4 p = u_shadow_matrix * vec4(v_world + n * u_shadow_offset, 1.0);
    vec3 s = p.xyz / p.w;
    if (s.x <= 0.0 || s.x >= 1.0 || s.y <= 0.0 || s.y >= 1.0 || s.z >= 1.0) return 1.0;
#if SHADOW_TAPS == 1
    float lit = texture(u_shadow_map, s);
#else
    // Nine bilinear taps: soft edges instead of the map's texel stairs.
    float lit = 0.0;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            lit += texture(u_shadow_map, s + vec3(float(x), float(y), 0.0) * u_shadow_texel);
    lit /= 9.0;
#endif
    return mix(1.0, lit, u_shadow_strength);
#endif
}

void main() {
    vec4 texel = texture(u_texture, v_uv);
    vec4 base = texel * v_color;
#if TRANSPARENT
    if (base.a < 0.004) discard;
#else
    base.a = 1.0;
#endif
    vec3 n = normalize(v_normal);
    if (!gl_FrontFacing) n = -n;
    vec3 to_camera = u_camera - v_world;
    float camera_distance = length(to_camera);

    float shadow = sun_shadow(n);
    float sun_diffuse = max(dot(n, u_sun_direction), 0.0);
    vec3 diffuse = mix(u_ambient_ground, u_ambient_sky, n.y * 0.5 + 0.5) + u_sun_color * (sun_diffuse * shadow);
    vec3 specular = vec3(0.0);
    vec3 to_eye = to_camera / max(camera_distance, 1e-4);
#if SPECULAR
    vec3 h = normalize(u_sun_direction + to_eye);
    float sun_highlight = pow(max(dot(n, h), 0.0), 48.0) * 0.25 * step(0.0, dot(n, u_sun_direction));
    specular = u_sun_color * (sun_highlight * shadow);
#endif

#if MAX_LIGHTS > 0 && LIGHT_LIST
    for (int k = 0; k < u_lights_per_mesh; ++k) {
        int i = int(v_lights[k]);
        if (i < 0) break;
        add_light(i, n, to_eye, diffuse, specular);
    }
#elif MAX_LIGHTS > 0
    for (int i = 0; i < u_light_count; ++i) add_light(i, n, to_eye, diffuse, specular);
#endif

    vec3 color = base.rgb * diffuse + specular + v_emissive.rgb * texel.rgb;
    float fog = clamp((camera_distance - u_fog.x) * u_fog.y, 0.0, 1.0);
    o_color = vec4(mix(color, u_fog_color, fog), base.a);
}
)";

// Depth only, for the shadow map.
inline constexpr const char* kDepthVertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 3) in vec4 i_model0;
layout(location = 4) in vec4 i_model1;
layout(location = 5) in vec4 i_model2;
layout(location = 6) in vec4 i_model3;
uniform mat4 u_view_projection;
void main() {
    gl_Position = u_view_projection * (mat4(i_model0, i_model1, i_model2, i_model3) * vec4(a_position, 1.0));
}
)";

inline constexpr const char* kDepthFragment = R"(#version 330 core
void main() {}
)";

// The sky: a full-screen triangle at the far plane, coloured by view direction.
inline constexpr const char* kSkyVertex = R"(#version 330 core
out vec2 v_ndc;
void main() {
    vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
    v_ndc = p;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

inline constexpr const char* kSkyFragment = R"(#version 330 core
in vec2 v_ndc;
uniform mat4 u_inverse_view_rotation;   // clip to world directions
uniform vec3 u_zenith;
uniform vec3 u_horizon;
uniform vec3 u_ground;
uniform float u_gradient;
uniform vec3 u_sun_direction;
uniform vec3 u_sun_color;
uniform float u_sun_size;               // radius in radians
uniform float u_moon;
uniform float u_stars;
uniform vec3 u_fog_color;
uniform float u_fog_amount;
out vec4 o_color;

float hash(vec3 p) {
    p = fract(p * vec3(443.897, 441.423, 437.195));
    p += dot(p, p.yzx + 19.19);
    return fract((p.x + p.y) * p.z);
}

float smooth_noise(vec3 p) {
    vec3 i = floor(p);
    vec3 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    return mix(mix(mix(hash(i), hash(i + vec3(1, 0, 0)), f.x), mix(hash(i + vec3(0, 1, 0)), hash(i + vec3(1, 1, 0)), f.x), f.y),
               mix(mix(hash(i + vec3(0, 0, 1)), hash(i + vec3(1, 0, 1)), f.x), mix(hash(i + vec3(0, 1, 1)), hash(i + vec3(1, 1, 1)), f.x), f.y),
               f.z);
}

void main() {
    vec4 far = u_inverse_view_rotation * vec4(v_ndc, 1.0, 1.0);
    vec3 dir = normalize(far.xyz / far.w);
    float h = dir.y;
    vec3 color;
    if (h >= 0.0) color = mix(u_horizon, u_zenith, pow(h, u_gradient));
    else color = mix(u_horizon, u_ground, clamp(pow(-h, 0.35), 0.0, 1.0));

    float c = dot(dir, u_sun_direction);
    float angle = acos(clamp(c, -1.0, 1.0));
    if (u_moon > 0.5) {
        float disc = 1.0 - smoothstep(u_sun_size * 0.92, u_sun_size, angle);
        // Soft darker patches, a few across the disc, so it reads as the moon.
        float k = 2.5 / max(u_sun_size, 1e-3);
        float mare = smoothstep(0.5, 0.75, smooth_noise(dir * k)) * 0.6 + smoothstep(0.55, 0.8, smooth_noise(dir * k * 2.3 + 7.0)) * 0.4;
        color = mix(color, vec3(0.93, 0.93, 0.88) * (1.0 - 0.3 * mare), disc);
        color += u_sun_color * 0.25 * exp(-angle * 18.0);
    } else {
        float disc = 1.0 - smoothstep(u_sun_size * 0.85, u_sun_size, angle);
        color += u_sun_color * (disc * 4.0 + exp(-angle * 9.0) * 0.35 + exp(-angle * 2.5) * 0.08);
    }

    if (u_stars > 0.0 && h > 0.0) {
        // Stars on a fixed grid of directions, each cell holding at most one.
        vec3 cell = floor(dir * 140.0);
        float r = hash(cell);
        if (r > 0.985) {
            vec3 centre = (cell + 0.5 + (vec3(hash(cell + 1.7), hash(cell + 3.1), hash(cell + 5.3)) - 0.5) * 0.6) / 140.0;
            float d = length(dir - normalize(centre)) * 140.0;
            float star = smoothstep(0.35, 0.0, d) * (0.4 + 0.6 * hash(cell + 9.0));
            color += vec3(star) * u_stars * smoothstep(0.02, 0.25, h);
        }
    }
    // Fog hides the horizon the same way it hides distant things.
    color = mix(color, u_fog_color, u_fog_amount * exp(-abs(h) * 12.0));
    o_color = vec4(color, 1.0);
}
)";

// Particles: camera-facing quads with soft round edges.
inline constexpr const char* kParticleVertex = R"(#version 330 core
layout(location = 0) in vec2 a_corner;
layout(location = 1) in vec4 i_position_size;
layout(location = 2) in vec4 i_color;
uniform mat4 u_view_projection;
uniform vec3 u_right;
uniform vec3 u_up;
out vec2 v_corner;
out vec4 v_color;
out vec3 v_world;
void main() {
    vec3 world = i_position_size.xyz + (u_right * a_corner.x + u_up * a_corner.y) * i_position_size.w;
    v_corner = a_corner;
    v_color = i_color;
    v_world = world;
    gl_Position = u_view_projection * vec4(world, 1.0);
}
)";

inline constexpr const char* kParticleFragment = R"(#version 330 core
in vec2 v_corner;
in vec4 v_color;
in vec3 v_world;
uniform vec3 u_camera;
uniform vec3 u_fog_color;
uniform vec2 u_fog;
uniform float u_additive;
uniform vec3 u_light;              // ambient plus sun: smoke and dust are lit, sparks glow
out vec4 o_color;
void main() {
    float r = length(v_corner) * 2.0;
    float a = v_color.a * (1.0 - smoothstep(0.35, 1.0, r));
    if (a < 0.003) discard;
    float fog = clamp((length(u_camera - v_world) - u_fog.x) * u_fog.y, 0.0, 1.0);
    vec3 c = u_additive > 0.5 ? v_color.rgb * (1.0 - fog) : mix(v_color.rgb * u_light, u_fog_color, fog);
    o_color = vec4(c, a);
}
)";

// The 3D scene, drawn into a smaller target, scaled up to the whole window with linear filtering.
inline constexpr const char* kUpscaleVertex = R"(#version 330 core
out vec2 v_uv;
void main() {
    vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
    v_uv = p * 0.5 + 0.5;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

inline constexpr const char* kUpscaleFragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_scene;
out vec4 o_color;
void main() {
    o_color = vec4(texture(u_scene, v_uv).rgb, 1.0);
}
)";

// The 2D overlay of the UI, in window pixels with the origin at the top left.
inline constexpr const char* kOverlayVertex = R"(#version 330 core
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform vec2 u_screen;
out vec2 v_uv;
out vec4 v_color;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    gl_Position = vec4(a_position.x / u_screen.x * 2.0 - 1.0, 1.0 - a_position.y / u_screen.y * 2.0, 0.0, 1.0);
}
)";

inline constexpr const char* kOverlayFragment = R"(#version 330 core
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_texture;
out vec4 o_color;
void main() {
    o_color = texture(u_texture, v_uv) * v_color;
}
)";

// Skinned meshes: each vertex follows up to four bones (u_bones, bind space to object space),
// then the object's matrix, and takes the colour of its part, so a whole figure is one draw; the
// per-draw attributes are those of kLitVertexHead, set as constants. Drawn with kLitFragment.
inline constexpr const char* kSkinnedVertex = R"(
layout(location = 14) in uvec4 a_joints;
layout(location = 15) in vec4 a_weights;
uniform mat4 u_bones[48];
uniform vec4 u_part_colors[8];  // a_uv.x of each vertex is the index of its part
void main() {
    mat4 skin = u_bones[a_joints.x] * a_weights.x + u_bones[a_joints.y] * a_weights.y +
                u_bones[a_joints.z] * a_weights.z + u_bones[a_joints.w] * a_weights.w;
    mat4 model = mat4(i_model0, i_model1, i_model2, i_model3);
    vec4 world = model * (skin * vec4(a_position, 1.0));
    v_normal = mat3(i_normal0.xyz, i_normal1.xyz, i_normal2.xyz) * (mat3(skin) * a_normal);
    v_world = world.xyz;
    v_uv = i_uv.xy;
    v_color = u_part_colors[min(int(a_uv.x + 0.5), 7)] * i_color;
    v_emissive = i_emissive;
    v_lights = i_lights;
    gl_Position = u_view_projection * world;
}
)";

// Skinned meshes into the shadow map.
inline constexpr const char* kSkinnedDepthVertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 3) in vec4 i_model0;
layout(location = 4) in vec4 i_model1;
layout(location = 5) in vec4 i_model2;
layout(location = 6) in vec4 i_model3;
layout(location = 14) in uvec4 a_joints;
layout(location = 15) in vec4 a_weights;
uniform mat4 u_view_projection;
uniform mat4 u_bones[48];
void main() {
    mat4 skin = u_bones[a_joints.x] * a_weights.x + u_bones[a_joints.y] * a_weights.y +
                u_bones[a_joints.z] * a_weights.z + u_bones[a_joints.w] * a_weights.w;
    gl_Position = u_view_projection * (mat4(i_model0, i_model1, i_model2, i_model3) * (skin * vec4(a_position, 1.0)));
}
)";

}  // namespace platform::shaders
