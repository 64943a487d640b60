-- wrk script: the guarded product-description read, productID stepping through the sample rows
-- (BENCH_ROWS of them) so that the database serves many different rows, each pass through them
-- in the next language of BENCH_LANGS (language ids, comma-separated; default 1), with the
-- bearer token of the benchmark account (BENCH_TOKEN).
local rows = tonumber(os.getenv("BENCH_ROWS") or "10000")
local path = "/api/v1/restricted/product-description/get-product-description"
wrk.headers["Authorization"] = "Bearer " .. (os.getenv("BENCH_TOKEN") or "")
local langs = {}
for id in string.gmatch(os.getenv("BENCH_LANGS") or "1", "%d+") do
  langs[#langs + 1] = id
end

-- Each thread starts at its own place in the rows.
local threads = 0
setup = function(thread)
  thread:set("first", threads * 7919)
  threads = threads + 1
end

local n = 0
init = function(args)
  n = first or 0
end

request = function()
  n = n + 1
  return wrk.format("GET", path .. "?productID=" .. (n % rows + 1) ..
    "&productShopID=1&productLangID=" .. langs[math.floor(n / rows) % #langs + 1])
end
