-- The soak benchmark's answer mix for wrk: mostly 1 KiB API answers, some 200 KiB bodies and
-- some streamed answers, in a fixed rotation per connection.
local mix = {"/api/1k", "/api/1k", "/api/1k", "/api/1k", "/api/1k", "/api/1k", "/api/1k",
             "/api/200k", "/api/stream", "/api/1k"}
local next = 0
request = function()
  next = next % #mix + 1
  return wrk.format("GET", mix[next])
end
