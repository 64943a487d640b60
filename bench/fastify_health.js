// The Node.js peer of `make bench`: fastify answering GET /health with Brevando's body, in a
// cluster of BENCH_WORKERS processes, listening on 127.0.0.1:BENCH_PORT. It is what a team might
// write instead, so it is written the ordinary way: an object returned from the handler.
'use strict';
const cluster = require('node:cluster');

const workers = Number(process.env.BENCH_WORKERS || 1);
const port = Number(process.env.BENCH_PORT);

if (cluster.isPrimary) {
  for (let i = 0; i < workers; i++) cluster.fork();
  // A worker that dies takes the figure with it; the benchmark notices the errors.
  process.on('SIGTERM', () => {
    for (const id in cluster.workers) cluster.workers[id].process.kill('SIGTERM');
    process.exit(0);
  });
} else {
  const fastify = require('fastify')({ logger: false });
  fastify.get('/health', async () => ({ status: 'ok', app: 'Brevando', version: '1.0.0' }));
  fastify.listen({ host: '127.0.0.1', port }, (err) => {
    if (err) {
      console.error(err);
      process.exit(1);
    }
  });
}
