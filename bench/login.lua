-- wrk script: every request is a password sign-in of the benchmark account.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"email":"bench@brevando.test","password":"BenchPass123"}'
