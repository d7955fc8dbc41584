"""Small helpers for writing scene and template files from Python: objects, components,
references, bound calls and UI elements. Used by the content builders in this folder."""
import json
import math
import os

CONTENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "content")


def write(path, data):
    """Writes content/<path> as stable, readable JSON."""
    full = os.path.join(CONTENT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        json.dump(data, f, indent=1, sort_keys=False)
        f.write("\n")
    print("wrote", os.path.relpath(full, os.path.join(CONTENT, "..")))


def _vec(v):
    return [round(float(x), 4) for x in v]


def _placement(o, id, tag, layer, active, pos, rot, scale):
    """The keys an object and a template instance share, in file order."""
    if id:
        o["id"] = id
    if tag:
        o["tag"] = tag
    if layer is not None:
        o["layer"] = layer
    if active is not None:
        o["active"] = active
    if pos is not None:
        o["position"] = _vec(pos)
    if rot is not None:
        o["rotation"] = _vec(rot)
    if scale is not None:
        o["scale"] = _vec(scale) if isinstance(scale, (list, tuple)) else [scale] * 3
    return o


def obj(name, *children, id=None, tag=None, layer=None, active=None, pos=None, rot=None, scale=None, comps=()):
    o = _placement({"name": name}, id, tag, layer, active, pos, rot, scale)
    comps = [c for c in comps if c]
    if comps:
        o["components"] = list(comps)
    kids = [c for c in children if c]
    if kids:
        o["children"] = kids
    return o


def instance(template, name=None, id=None, pos=None, rot=None, scale=None, active=None, tag=None, overrides=None, children=(),
             components=()):
    o = {"template": template}
    if name:
        o["name"] = name
    _placement(o, id, tag, None, active, pos, rot, scale)
    if overrides:
        o["overrides"] = overrides
    if components:
        o["components"] = list(components)
    if children:
        o["children"] = list(children)
    return o


def comp(type_name, enabled=None, **fields):
    c = {"type": type_name}
    if enabled is not None:
        c["enabled"] = enabled
    if fields:
        c["fields"] = fields
    return c


def ref(id_):
    return {"id": id_} if id_ else None


def refs(*ids):
    return [{"id": i} for i in ids]


def call(target, op, arg=None, component=None):
    c = {"target": {"id": target}, "op": op}
    if component:
        c["component"] = component
    if arg is not None:
        c["arg"] = arg
    return c


# 3D

def mesh(shape, color, texture=None, scale=None, emissive=None, emissive_intensity=None, shadows=True, **extra):
    fields = {"mesh": shape, "color": color}
    if texture:
        fields["texture"] = texture
    if scale:
        fields["texture_scale"] = scale
    if emissive:
        fields["emissive"] = emissive
    if emissive_intensity is not None:
        fields["emissive_intensity"] = emissive_intensity
    if not shadows:
        fields["cast_shadows"] = False
    fields.update(extra)
    return comp("MeshRenderer", **fields)


def part(name, shape, color, pos, size, rot=None, **kw):
    """A primitive of `size` metres at `pos` (a leaf of a model)."""
    return obj(name, pos=pos, rot=rot, scale=size, comps=[mesh(shape, color, **kw)])


# UI (canvas units, 1280 x 720 reference, y up, anchors 0..1 from the bottom left)

def rect(anchor=(0.5, 0.5), pos=(0, 0), size=(100, 100), pivot=None, stretch=None):
    if stretch is not None:
        return comp("UiRect", anchor_min=[0, 0], anchor_max=[1, 1], pivot=[0.5, 0.5],
                    anchored_position=[0, 0], size_delta=[-2 * stretch, -2 * stretch])
    return comp("UiRect", anchor_min=list(anchor), anchor_max=list(anchor), pivot=list(pivot or anchor),
                anchored_position=list(pos), size_delta=list(size))


def image(color=(1, 1, 1, 1), sprite="white", **fields):
    return comp("Image", color=list(color), sprite=sprite, **fields)


def text(value, size=24, color=(1, 1, 1, 1), align="middle_center", effect="outline", **fields):
    return comp("Text", text=value, font_size=size, color=list(color), alignment=align, effect=effect, **fields)


def ui(name, r, *children, id=None, active=None, scale=None, comps=()):
    return obj(name, *children, id=id, active=active, scale=scale, comps=[r, *comps])


def label(name, value, r, size=24, color=(1, 1, 1, 1), id=None, active=None, align="middle_center", **fields):
    return ui(name, r, id=id, active=active, comps=[text(value, size, color, align, **fields)])


def panel(name, r, *children, color=(0, 0, 0, 0.6), sprite="rounded", id=None, active=None, scale=None):
    return ui(name, r, *children, id=id, active=active, scale=scale, comps=[image(color, sprite)])


def button(name, r, caption=None, on_click=(), on_down=(), on_up=(), color=(0.15, 0.45, 0.85, 0.95), sprite="rounded",
           id=None, active=None, text_size=26, text_color=(1, 1, 1, 1), children=()):
    fields = {}
    if on_click:
        fields["on_click"] = list(on_click)
    if on_down:
        fields["on_press_down"] = list(on_down)
    if on_up:
        fields["on_press_up"] = list(on_up)
    kids = list(children)
    if caption:
        kids.append(label("Label", caption, rect(stretch=4), size=text_size, color=text_color))
    return ui(name, r, *kids, id=id, active=active, comps=[image(color, sprite), comp("Button", **fields)])


def canvas(name, *children, id=None, order=0):
    return obj(name, *children, id=id, comps=[comp("Canvas", sort_order=order)])
