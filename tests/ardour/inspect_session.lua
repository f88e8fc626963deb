-- Loads one snapshot of the check's session with ardour-lua and prints what the host reports
-- of the plug-in, one "key value" line each: the latency Ardour has for it, its parameter count
-- and the normalised value of "Output gain".
-- Environment: TERVANE_SESSION_DIR, TERVANE_SNAPSHOT.

local dir = os.getenv ("TERVANE_SESSION_DIR")
local snapshot = os.getenv ("TERVANE_SNAPSHOT")
assert (dir and snapshot, "TERVANE_SESSION_DIR and TERVANE_SNAPSHOT are required")

AudioEngine:set_backend ("None (Dummy)", "", "")
local s = load_session (dir, snapshot)
assert (s, "cannot load the session")

-- Let the engine run a few cycles so that the session's latency compensation is settled.
os.execute ("sleep 1")

for track in s:get_tracks ():iter () do
    local i = 0
    while true do
        local proc = track:nth_plugin (i)
        if proc:isnil () then break end
        local p = proc:to_plugininsert ():plugin (0)
        print ("plugin " .. proc:name ())
        print ("latency " .. proc:signal_latency ())
        print ("track_latency " .. track:signal_latency ())
        print ("parameters " .. p:parameter_count ())
        for j = 0, p:parameter_count () - 1 do
            if p:parameter_label (j) == "Output gain" then
                print ("output_gain " .. string.format ("%.9f", ARDOUR.LuaAPI.get_processor_param (proc, j)))
            end
        end
        i = i + 1
    end
end

-- No reference into the session may outlive it (see build_session.lua).
collectgarbage ()
close_session ()
