'use strict';
// A small CouchDB-compatible server for development and tests, built on the
// express app of pouchdb-server.
//
//   node --unhandled-rejections=warn server.js [--port N] [--host H]
//        [--in-memory | --dir DIR] [--port-file FILE] [--admin NAME]
//        [--all-designs]
//
// Port 0 picks a free port. Once listening, the server prints
// "listening <host>:<port>" on stdout and writes the port to --port-file.
//
// --admin (with --dir) makes NAME a server administrator, with the password
// given as the first line of the standard input (never on the command line,
// which every account of the machine can read), and from then on the server
// answers requests without a valid login with 401, as CouchDB does with
// "require_valid_user": its root too. Both are kept, the password hashed, in
// the configuration of the data folder; an administrator of that name that
// is there already gets the new password.
//
// The server keeps and runs no design document but the program's own
// "_design/lists" (see designs.js): it runs code of nobody else. Test
// servers that stand in for CouchDB, which keeps and runs every design
// document, are started with --all-designs; the run command never is.

const path = require('path');
const fs = require('fs');

const args = { port: 5984, host: '127.0.0.1', inMemory: false, dir: null, portFile: null, admin: null };
for (let i = 2; i < process.argv.length; ++i) {
  const a = process.argv[i];
  const next = () => process.argv[++i];
  if (a === '--port') args.port = parseInt(next(), 10);
  else if (a === '--host') args.host = next();
  else if (a === '--in-memory') args.inMemory = true;
  else if (a === '--dir') args.dir = next();
  else if (a === '--port-file') args.portFile = next();
  else if (a === '--admin') args.admin = next();
  else if (a === '--all-designs') args.allDesigns = true;
  else { console.error('unknown argument ' + a); process.exit(2); }
}
if (!args.inMemory && !args.dir) {
  console.error('either --in-memory or --dir is needed');
  process.exit(2);
}
if (args.admin !== null && !args.dir) {
  console.error('--admin needs --dir');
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
const designs = require('./designs');
if (!args.allDesigns) designs.install(PouchDB);
const configPath = path.join(stateDir, 'config.json');

// The administrator goes into the configuration file, its password hashed,
// before express-pouchdb reads the file: changed through express-pouchdb,
// its own rewrite of the file at start-up would race with the change.
function writeAdministrator() {
  if (args.admin === null) return Promise.resolve();
  const password = fs.readFileSync(0, 'utf8').split('\n')[0];
  if (!args.admin || !password) return Promise.reject(new Error('no name, or no password on the standard input'));
  return require('pouchdb-auth')
    .hashAdminPasswords({ [args.admin]: password })
    .then((hashed) => {
      const config = fs.existsSync(configPath) ? JSON.parse(fs.readFileSync(configPath, 'utf8')) : {};
      config.admins = Object.assign(config.admins || {}, hashed);
      config.chttpd = Object.assign(config.chttpd || {}, { require_valid_user: true });
      const written = path.join(stateDir, '.config.json.orvi');
      fs.writeFileSync(written, JSON.stringify(config, null, 2) + '\n', { mode: 0o600 });
      fs.renameSync(written, configPath);
    });
}

function serve() {
  const pouchApp = require('express-pouchdb')({
    configPath,
    logPath: path.join(stateDir, 'log.txt'),
    inMemoryConfig: args.inMemory,
    overrideMode: { exclude: args.allDesigns ? [] : designs.excludedParts },
  });
  pouchApp.setPouchDB(PouchDB.defaults(opts));

  const config = pouchApp.couchConfig;
  const requireValidUser = () => String(config.get('chttpd', 'require_valid_user')) === 'true';

  // What the server answers before its routes, once express-pouchdb knows
  // the login of the request. Like CouchDB's "require_valid_user", nothing
  // is answered without a valid login then, the root neither.
  const front = express.Router();
  front.use((req, res, next) => {
    const name = ((req.couchSession || {}).userCtx || {}).name;
    if (!name && requireValidUser()) {
      res.status(401).json({ error: 'unauthorized', reason: 'Authentication required.' });
      return;
    }
    next();
  });
  // Clients recognise a CouchDB server by the "couchdb" member of the root.
  front.get('/', (req, res) => {
    res.set('Content-Type', 'application/json');
    res.send(JSON.stringify({ couchdb: 'Welcome', version: '2.3.1', vendor: { name: 'pouchdb-server' } }) + '\n');
  });
  require('./replication').routes(front, { allDesigns: args.allDesigns });

  // express-pouchdb reads the login in a middleware of its own app, right
  // after its cookie parser and before the special test authentication that
  // may replace it; its routes follow. The front goes in between.
  const stack = pouchApp._router.stack;
  const cookies = stack.findIndex((layer) => layer.name === 'cookieParser');
  if (cookies < 0) throw new Error('express-pouchdb without its cookie parser: the login check has no place');
  pouchApp.use(front);
  stack.splice(cookies + 3, 0, stack.pop());

  const app = express();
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
}

writeAdministrator()
  .then(serve)
  .catch((e) => {
    console.error('the server did not start: ' + e.message);
    process.exit(1);
  });

const stop = () => {
  if (args.inMemory) fs.rmSync(stateDir, { recursive: true, force: true });
  process.exit(0);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
