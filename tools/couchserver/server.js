'use strict';
// A small CouchDB-compatible server for development and tests, built on the
// express app of pouchdb-server.
//
//   node --unhandled-rejections=warn server.js [--port N] [--host H]
//        [--in-memory | --dir DIR] [--port-file FILE]
//
// Port 0 picks a free port. Once listening, the server prints
// "listening <host>:<port>" on stdout and writes the port to --port-file.

const path = require('path');
const fs = require('fs');

const args = { port: 5984, host: '127.0.0.1', inMemory: false, dir: null, portFile: null };
for (let i = 2; i < process.argv.length; ++i) {
  const a = process.argv[i];
  const next = () => process.argv[++i];
  if (a === '--port') args.port = parseInt(next(), 10);
  else if (a === '--host') args.host = next();
  else if (a === '--in-memory') args.inMemory = true;
  else if (a === '--dir') args.dir = next();
  else if (a === '--port-file') args.portFile = next();
  else { console.error('unknown argument ' + a); process.exit(2); }
}
if (!args.inMemory && !args.dir) {
  console.error('either --in-memory or --dir is needed');
  process.exit(2);
}

const express = require('express');
let PouchDB = require('pouchdb-core')
  .plugin(require('pouchdb-adapter-http'))
  .plugin(require('pouchdb-replication'))
  .plugin(require('pouchdb-mapreduce'));

const opts = {};
let stateDir;
if (args.inMemory) {
  PouchDB = PouchDB.plugin(require('pouchdb-adapter-memory'));
  stateDir = fs.mkdtempSync(path.join(require('os').tmpdir(), 'orvi-couch-'));
} else {
  stateDir = path.resolve(args.dir);
  fs.mkdirSync(stateDir, { recursive: true });
  PouchDB = PouchDB.plugin(require('pouchdb-adapter-leveldb'));
  opts.prefix = stateDir + path.sep;
}

const pouchApp = require('express-pouchdb')({
  configPath: path.join(stateDir, 'config.json'),
  logPath: path.join(stateDir, 'log.txt'),
  inMemoryConfig: args.inMemory,
});
pouchApp.setPouchDB(PouchDB.defaults(opts));

const app = express();
// Clients recognise a CouchDB server by the "couchdb" member of the root.
app.get('/', (req, res) => {
  res.set('Content-Type', 'application/json');
  res.send(JSON.stringify({ couchdb: 'Welcome', version: '2.3.1', vendor: { name: 'pouchdb-server' } }) + '\n');
});
app.use(pouchApp);

const server = app.listen(args.port, args.host, () => {
  const port = server.address().port;
  if (args.portFile) fs.writeFileSync(args.portFile, String(port));
  console.log('listening ' + args.host + ':' + port);
});
server.on('error', (e) => {
  console.error('server error: ' + e.message);
  process.exit(1);
});
const stop = () => {
  if (args.inMemory) fs.rmSync(stateDir, { recursive: true, force: true });
  process.exit(0);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
