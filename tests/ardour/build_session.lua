-- Builds the session of the real-host check with ardour-lua (headless, dummy backend, 48 kHz):
-- a stereo track playing 20 s of noise (a region bounced from Ardour's own noise generator, fades
-- off) with the plug-in inserted. Snapshots:
--   "tervane"  the plug-in at its defaults
--   "gain"     the plug-in with "Output gain" set to -6 dB through the host
--   "noplug"   the same track without the plug-in (the reference the rig itself must meet)
-- The session range is written into the session file afterwards by the check (Lua cannot make one).
-- Environment: TERVANE_SESSION_DIR, TERVANE_SESSION_NAME, TERVANE_OUTPUT_GAIN (normalised value).

local dir = os.getenv ("TERVANE_SESSION_DIR")
local name = os.getenv ("TERVANE_SESSION_NAME")
local gain = tonumber (os.getenv ("TERVANE_OUTPUT_GAIN"))
assert (dir and name and gain, "TERVANE_SESSION_DIR, TERVANE_SESSION_NAME and TERVANE_OUTPUT_GAIN are required")

AudioEngine:set_backend ("None (Dummy)", "", "")
local s = create_session (dir, name, 48000)
assert (s, "cannot create the session")
local rate = s:nominal_sample_rate ()
local length = 20 * rate

tracks = s:new_audio_track (2, 2, nil, 1, "Noise", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
track = tracks:front ()

-- 20 s of white noise at -12 dBFS, bounced into a region of the track's playlist.
generator = ARDOUR.LuaAPI.new_luaproc (s, "ACE Noise")
assert (not generator:isnil (), "no noise generator")
track:add_processor_by_index (generator, 0, nil, true)
ARDOUR.LuaAPI.set_processor_param (generator, 0, -12)
region = track:bounce_range (0, length, ARDOUR.InterThreadInfo (), generator, true, "noise")
assert (not region:isnil (), "the bounce failed")
track:remove_processor (generator, nil, true)

audioRegion = region:to_audioregion ()
audioRegion:set_fade_in_active (false)
audioRegion:set_fade_out_active (false)
track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false)
s:locations ():add_range (Temporal.timepos_t (0), Temporal.timepos_t (length))

plugin = ARDOUR.LuaAPI.new_plugin (s, "QEL Tervane", ARDOUR.PluginType.VST3, "")
assert (not plugin:isnil (), "the plug-in was not found")
track:add_processor_by_index (plugin, 0, nil, true)

local function parameterIndex (label)
    local p = plugin:to_plugininsert ():plugin (0)
    for i = 0, p:parameter_count () - 1 do
        if p:parameter_label (i) == label then return i end
    end
    error ("no parameter " .. label)
end

s:save_state ("", false, false, false, false, false)

assert (ARDOUR.LuaAPI.set_processor_param (plugin, parameterIndex ("Output gain"), gain), "cannot set the output gain")
s:save_state ("gain", false, false, false, false, false)

track:remove_processor (plugin, nil, true)
s:save_state ("noplug", false, false, false, false, false)

print ("session built: " .. region:length ():samples () .. " samples")

-- Drop every reference into the session before closing it: a track that outlives its session
-- is destroyed after the engine and crashes the interpreter on exit.
tracks, track, generator, region, audioRegion, plugin = nil, nil, nil, nil, nil, nil
collectgarbage ()
close_session ()
