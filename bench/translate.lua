-- wrk script: machine translations of the sample rows from language 1 to language 2 with the
-- bearer token of the benchmark account (BENCH_TOKEN); against the slow OpenAI stand-in each one
-- is held for seconds, which is the point.
local rows = tonumber(os.getenv("BENCH_ROWS") or "10000")
local path = "/api/v1/restricted/product-description/translate-product-description"
wrk.headers["Authorization"] = "Bearer " .. (os.getenv("BENCH_TOKEN") or "")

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
    "&productShopID=1&productFromLangID=1&productToLangID=2")
end
