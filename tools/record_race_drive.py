#!/usr/bin/env python3
"""Records the key presses that drive the player's car once round free mode's race circuit, and
writes the scenario script of the race test (tests/traffic/scripts/race_free_mode.json).

    python3 tools/record_race_drive.py [--game build/ci/app/kerbside] [--resume keys.json]

A scenario script cannot react to what happens, so the drive is found beforehand: a simple
driver (steer for the next way point, ease off before a corner) decides the keys for the next
ten frames, the game is run again with the keys so far, and so on until the car has passed every
checkpoint of a lap and the first one again. Frames are a fixed 1/60 s, so the run is the same
every time with the same build. When a change to the car, the physics or the traffic makes the
test miss the finish, run this again (it takes some minutes) and commit the new script. The keys
found so far are kept in the file given to --resume, so a stopped recording can go on."""
import argparse
import json
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_race  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SCRIPT = os.path.join(ROOT, "tests", "traffic", "scripts", "race_free_mode.json")
STEP = 10             # frames between two decisions
KEYS = ["W", "S", "A", "D", "Space"]
ZONE = "StartZone"
HUD = "FreeMode/Race/RaceCanvas/RaceHUD"
CAR = "Players/Hatchback"


def field(path, component, name, **extra):
    probe = {"probe": "field", "path": path, "component": component, "field": name}
    probe.update(extra)
    return probe


def start_steps():
    """From the start of free mode to the start signal: into the car, up to the line, one lap."""
    return [
        {"wait_seconds": 3.3, "comment": "the loading screen"},
        {"call": "CarEnterExit", "op": "CarEnter"},
        {"wait_seconds": 3.2},
        {"press": "HUD/VexControls/CarSetup/EngineStart"},
        {"wait_seconds": 3.5, "comment": "the engine-start message lifts the car; let it land"},
        {"press": "HUD/VexControls/CarSetup/SeatBelt"},
        {"press": "HUD/VexControls/CarSetup/Drive"},
        {"probe": "active", "path": "FreeMode/Race/RaceCanvas/Prompt", "expect": False,
         "comment": "the parked car waits short of the start line"},
        {"key": "W", "down": True, "comment": "north into the volume before the start line"},
        {"wait_frames": 110},
        {"key": "W", "down": False},
        {"wait_frames": 60},
        field(ZONE, "ESRaceSession", "playerInZone", expect=True),
        {"probe": "active", "path": "FreeMode/Race/RaceCanvas/Prompt", "expect": True},
        {"probe": "active", "path": "RaceCar0", "expect": False, "comment": "the racers wait switched off"},
        {"call": ZONE, "component": "ESRaceSession", "op": "SetLaps", "arg": 1},
        {"key": "Return", "down": True, "comment": "Return (the gamepad's Start) presses START RACE"},
        {"wait_frames": 1},
        {"key": "Return", "down": False},
        field(ZONE, "ESRaceSession", "racing", expect=True),
        field(ZONE, "ESRaceSession", "countingDown", expect=True),
        {"probe": "active", "path": "FreeMode/Race/RaceCanvas/Prompt", "expect": False},
        {"probe": "active", "path": "RaceCar2", "expect": True},
        {"probe": "position", "path": CAR, "expect": list(build_race.grid_slots()[0]), "tolerance": 0.01,
         "comment": "on pole"},
        field(HUD + "/Countdown", "Text", "text", expect="3"),
        {"wait_seconds": 3.0},
        field(HUD + "/Countdown", "Text", "text", expect="GO!"),
        field(HUD + "/LapPanel/Lap", "Text", "text", expect="Lap : 1"),
        field(HUD + "/LapPanel/MaxLap", "Text", "text", expect="MaxLap : 1"),
        field("FreeMode/Race/FinishLine", "ESRaceController", "Num_Of_Laps", expect=1),
    ]


def drive_steps(plan, probes_at=None, every=None):
    """The key presses of `plan` ([keys joined by "+", frames] ...), with the probes of
    `probes_at` (frame: [probes]) after that many frames of driving, or a probe of the car
    every `every` frames (for recording)."""
    probes_at = dict(probes_at or {})
    steps, held, frames = [], set(), 0
    for keys, n in plan:
        want = {k for k in keys.split("+") if k}
        for k in KEYS:
            if (k in want) != (k in held):
                steps.append({"key": k, "down": k in want})
        held = want
        while n > 0:
            step = n
            if every:
                step = min(step, every - frames % every)
            for at in probes_at:
                if frames < at < frames + step:
                    step = at - frames
            steps.append({"wait_frames": step})
            frames += step
            n -= step
            if every and frames % every == 0:
                steps += [{"probe": "position", "path": CAR}, field(ZONE, "ESRaceSession", "passed")]
            for at in sorted(a for a in probes_at if a <= frames):
                steps += probes_at.pop(at)
    steps += [{"key": k, "down": False} for k in KEYS if k in held]
    return steps, frames


def run(game, steps, data_dir):
    path = os.path.join(data_dir, "drive.json")
    with open(path, "w") as f:
        json.dump({"steps": steps}, f)
    out = subprocess.run([game, "--headless", "--scene", "gameplay", "--mode", "free", "--fixed-dt", "0.0166667",
                          "--data-dir", data_dir, "--script", path], capture_output=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines()]


def record(game, plan, keep, data_dir):
    """Extends `plan` ten frames at a time until the lap is done."""
    points = [(p[0], p[2]) for p in build_race.way_points()]
    target = 0
    to_finish = len(points) + 1
    while True:
        steps, _ = drive_steps(plan, every=STEP)
        probes = run(game, start_steps() + steps, data_dir)
        states = []
        for p in probes:
            if p["probe"] == "position" and p["path"] == CAR:
                states.append({"x": p["value"][0], "z": p["value"][2], "h": p["heading"]})
            elif p.get("field") == "passed" and states:
                states[-1]["passed"] = p["value"][0] if p["value"] else 0
        if len(states) < 2:
            sys.exit("record_race_drive: the game gave no positions; is the build up to date?")
        now, before = states[-1], states[-2]
        if now.get("passed", 0) >= to_finish:
            return plan
        speed = math.hypot(now["x"] - before["x"], now["z"] - before["z"]) / (STEP / 60)
        # The next way point is never one the car has passed (a resumed recording starts at 0).
        target = max(target, now.get("passed", 0))
        while True:
            tx, tz = points[target % len(points)]
            dx, dz = tx - now["x"], tz - now["z"]
            hx, hz = math.sin(math.radians(now["h"])), math.cos(math.radians(now["h"]))
            if math.hypot(dx, dz) < 4 or dx * hx + dz * hz < 0:
                target += 1
            else:
                break
        want = math.degrees(math.atan2(dx, dz))
        # The steering answers late: aim with the heading the car is turning towards.
        rate = (now["h"] - before["h"] + 540) % 360 - 180
        error = (want - (now["h"] + 2.5 * rate) + 540) % 360 - 180
        nx, nz = points[(target + 1) % len(points)]
        bend = abs((math.degrees(math.atan2(nx - tx, nz - tz)) - want + 540) % 360 - 180)
        slow = (bend > 20 and math.hypot(dx, dz) < 14) or abs(error) > 25
        keys = ["D"] if error > 5 else ["A"] if error < -5 else []
        if speed < (4 if slow else 7) - 0.5:
            keys.append("W")
        k = "+".join(keys)
        if plan and plan[-1][0] == k:
            plan[-1][1] += STEP
        else:
            plan.append([k, STEP])
        with open(keep, "w") as f:
            json.dump(plan, f)
        print(f"{sum(n for _, n in plan)} frames: at ({now['x']:.1f}, {now['z']:.1f}), {now.get('passed', 0)} of "
              f"{to_finish} checkpoints", flush=True)


def write_script(plan):
    checks = {900: [field(ZONE, "ESRaceSession", "fewestAIPassed", at_least=2,
                          comment="every AI racer is on its way round the circuit")]}
    steps, frames = drive_steps(plan, checks)
    steps += [
        {"wait_frames": 2},
        field(ZONE, "ESRaceSession", "finished", expect=True, comment="the player's car is over the line and its first checkpoint"),
        {"probe": "active", "path": HUD + "/FinishPanel", "expect": True},
        field(HUD + "/LapPanel/Lap", "Text", "text", expect="Lap : 1", comment="the last lap is not counted past"),
        field(ZONE, "ESRaceSession", "playerPosition", at_least=1, at_most=4),
        field(ZONE, "ESRaceSession", "raceTime", at_least=20),
        field(ZONE, "ESRaceSession", "fewestAIPassed", at_least=4),
        {"press": HUD + "/FinishPanel/FreeRoam"},
        field(ZONE, "ESRaceSession", "racing", expect=False),
        {"probe": "active", "path": HUD, "expect": False},
        {"probe": "active", "path": "RaceCar0", "expect": False, "comment": "the racers leave with the race"},
        {"probe": "field", "path": "AI", "component": "ESSpawnManager", "field": "SpawnedVeh", "at_least": 10, "at_most": 10,
         "comment": "the traffic's pool is as it was"},
        {"probe": "log", "level": "error", "expect": []},
    ]
    script = {"comment": "Free mode's race from the parked car: into the car, up to the start line, where the race is offered; "
                         "Return starts one lap, the countdown holds the grid, then the car is driven round the block with "
                         "keys (recorded by tools/record_race_drive.py) to the finish panel while the AI racers follow the "
                         "circuit, and back to free roaming. Run: kerbside --headless --scene gameplay --mode free "
                         "--fixed-dt 0.0166667 --data-dir EMPTY_DIR --script this",
              "steps": start_steps() + steps}
    with open(SCRIPT, "w") as f:
        json.dump(script, f, indent=1)
        f.write("\n")
    print("wrote", os.path.relpath(SCRIPT, ROOT), f"({frames} frames of driving)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--game", default=os.path.join(ROOT, "build", "ci", "app", "kerbside"))
    parser.add_argument("--resume", default="/tmp/kerbside-race-keys.json", help="where the keys found so far are kept")
    parser.add_argument("--data-dir", default="/tmp/kerbside-race-drive")
    args = parser.parse_args()
    os.makedirs(args.data_dir, exist_ok=True)
    plan = []
    if os.path.exists(args.resume):
        with open(args.resume) as f:
            plan = json.load(f)
    write_script(record(args.game, plan or [["W", STEP]], args.resume, args.data_dir))


if __name__ == "__main__":
    main()
