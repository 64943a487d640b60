-- Appended to every wrk script of `make bench`: the run's exact figures as one line, so the
-- driver reads counts and microseconds instead of wrk's rounded, unit-suffixed text.
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    "\nBENCH_RESULT {\"requests\": %.0f, \"duration_us\": %.0f, \"p50_us\": %.0f, " ..
    "\"p99_us\": %.0f, \"max_us\": %.0f, \"connect_errors\": %.0f, \"read_errors\": %.0f, " ..
    "\"write_errors\": %.0f, \"status_errors\": %.0f, \"timeouts\": %.0f}\n",
    summary.requests, summary.duration, latency:percentile(50), latency:percentile(99),
    latency.max, e.connect, e.read, e.write, e.status, e.timeout))
end
