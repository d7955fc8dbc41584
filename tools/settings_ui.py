"""The settings panel's card, shared by the main menu and the gameplay pause panel: the same rows,
names and component (SettingsPanel) in both, laid out in two columns so every row fits 1280 x 720
at the largest text size."""
from scenegen import button, call, comp, image, label, rect, ref, refs, ui

GOLD = (1, 0.85, 0.3, 1)
GREY = (0.25, 0.27, 0.30, 0.90)
BLUE = (0.15, 0.45, 0.85, 0.95)
CARD = (0.07, 0.09, 0.12, 0.97)
COLUMNS = (-290, 290)  # centres of the two columns, from the card's centre
ROWS = (170, 95, 20, -55, -130)
CAPTION_SIZE = 22
OPTION_SIZE = 20


def _caption(name, caption, x, y):
    return label(f"{name}Caption", caption, rect((0.5, 0.5), (x - 175, y), (190, 50)), size=CAPTION_SIZE, align="middle_left")


def slider_row(name, id_, column, row, low, high, value, op, panel_id):
    """A caption, a slider and its value; the fill's rect spans the value, so its rounded ends keep
    their shape."""
    x, y = COLUMNS[column], ROWS[row]
    fill = ui("Fill", rect(stretch=3), id=f"{id_}Fill", comps=[image(GOLD, "rounded", raycast_target=False)])
    handle = ui("Handle", rect((1, 0.5), size=(36, 36)), id=f"{id_}Handle",
                comps=[image((1, 1, 1, 1), "circle", raycast_target=False)])
    return [_caption(name, name.upper() if name != "Tilt" else "TILT SENSITIVITY", x, y),
            ui(f"{name}Slider", rect((0.5, 0.5), (x + 70, y), (250, 28)), fill, handle, id=id_,
               comps=[image((1, 1, 1, 0.2), "rounded"),
                      comp("Slider", min_value=low, max_value=high, value=value, whole_numbers=True, fill={"id": f"{id_}Fill"},
                           handle=ref(f"{id_}Handle"), on_value_changed=[call(panel_id, op, component="SettingsPanel")])]),
            label(f"{name}Value", str(value), rect((0.5, 0.5), (x + 238, y), (70, 50)), size=CAPTION_SIZE, id=f"{id_}Text")]


def choice_row(caption, column, row, options, op, panel_id, mark_prefix, click, extra_calls=None, mark_ids=None):
    """A caption and one button per option, (object name, caption); a gold bar marks the chosen
    one. `extra_calls[k]` are further calls of option k; `mark_ids[k]` the id of its mark."""
    x, y = COLUMNS[column], ROWS[row]
    name = caption.title().replace(" ", "")
    out = [_caption(name, caption, x, y)]
    marks = []
    width, step = (108, 118) if len(options) == 3 else (140, 150)
    for k, (option, text) in enumerate(options):
        mark_id = mark_ids[k] if mark_ids and mark_ids[k] else f"{mark_prefix}{name.lower()}Mark{k}"
        marks.append(mark_id)
        mark = ui("Mark", rect((0.5, 0), (0, 6), (width - 36, 6)), id=mark_id, active=False,
                  comps=[image(GOLD, "white", raycast_target=False)])
        calls = [click, call(panel_id, op, k, component="SettingsPanel"), *(extra_calls[k] if extra_calls else [])]
        cx = x + 95 + (k - (len(options) - 1) / 2) * step
        out.append(button(option, rect((0.5, 0.5), (cx, y), (width, 56)), text, color=GREY, text_size=OPTION_SIZE,
                          on_click=calls, children=[mark]))
    return out, marks


def settings_card(name, panel_id, click, close_calls, mark_prefix="", scheme_calls=None, scheme_mark_ids=None,
                  left_extra=(), bottom=()):
    """The card and the SettingsPanel component for the object `panel_id` that holds it. CLOSE
    makes `close_calls`, the scheme buttons also `scheme_calls`; the left column's last row holds
    `left_extra`, the bottom row `bottom` beside CLOSE."""
    def choice(*args, **kw):
        return choice_row(*args, panel_id=panel_id, mark_prefix=mark_prefix, click=click, **kw)

    schemes, scheme_marks = choice("CONTROLS", 0, 2, [("Wheel", "WHEEL"), ("Buttons", "BUTTONS"), ("Tilt", "TILT")],
                                   "SetControlScheme", extra_calls=scheme_calls, mark_ids=scheme_mark_ids)
    quality, quality_marks = choice("GRAPHICS", 1, 0, [("Low", "LOW"), ("Medium", "MEDIUM"), ("High", "HIGH")],
                                    "SetGraphicsQuality")
    cap, cap_marks = choice("FRAME RATE", 1, 1, [("Cap30", "30"), ("Cap60", "60"), ("NoCap", "NO CAP")], "SetFrameCap")
    vsync, vsync_marks = choice("VSYNC", 1, 2, [("VSyncOff", "OFF"), ("VSyncOn", "ON")], "SetVSync")
    full, full_marks = choice("FULL SCREEN", 1, 3, [("Windowed", "WINDOW"), ("Fullscreen", "FULL")], "SetFullscreen")
    text_size, text_marks = choice("TEXT SIZE", 1, 4, [("Small", "SMALL"), ("Normal", "NORMAL"), ("Large", "LARGE")],
                                   "SetTextSize")
    children = [
        label("Heading", "SETTINGS", rect((0.5, 1), (0, -42), (700, 50)), size=36, color=GOLD),
        *slider_row("Music", "musicSlider", 0, 0, 0, 100, 100, "MusicVolumeChanged", panel_id),
        *slider_row("Effects", "effectsSlider", 0, 1, 0, 100, 100, "EffectsVolumeChanged", panel_id),
        *schemes,
        *slider_row("Tilt", "tiltSlider", 0, 3, 1, 8, 4, "TiltSensitivityChanged", panel_id),
        *left_extra,
        *quality, *cap, *vsync, *full, *text_size,
        *bottom,
        button("Close", rect((0.5, 0), (0 if not bottom else 160, 48), (260, 60)), "CLOSE", color=BLUE, text_size=22,
               on_click=list(close_calls)),
    ]
    card = ui(name, rect((0.5, 0.5), size=(1180, 640)), *children, comps=[image(CARD, "rounded")])
    panel = comp("SettingsPanel", musicSlider={"id": "musicSlider"}, effectsSlider={"id": "effectsSlider"},
                 musicValueText={"id": "musicSliderText"}, effectsValueText={"id": "effectsSliderText"},
                 tiltSlider={"id": "tiltSlider"}, tiltValueText={"id": "tiltSliderText"},
                 schemeMarks=refs(*scheme_marks), qualityMarks=refs(*quality_marks), frameCapMarks=refs(*cap_marks),
                 vsyncMarks=refs(*vsync_marks), fullscreenMarks=refs(*full_marks), textSizeMarks=refs(*text_marks))
    return card, panel


def left_row(name, caption, options, calls, click):
    """A plain row of buttons in the left column's last place (the gameplay's sound on and off)."""
    x, y = COLUMNS[0], ROWS[4]
    out = [_caption(name, caption, x, y)]
    for k, ((option, text), call_) in enumerate(zip(options, calls)):
        cx = x + 95 + (k - (len(options) - 1) / 2) * 150
        out.append(button(option, rect((0.5, 0.5), (cx, y), (140, 56)), text, color=GREY, text_size=OPTION_SIZE,
                          on_click=[click, *call_]))
    return out
