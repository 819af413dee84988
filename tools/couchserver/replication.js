'use strict';
// The replication requests of CouchDB that express-pouchdb does not take as
// they are: endpoint objects and a "selector" in "_replicate", a
// "selector" in the body of "_changes" (as the replicators of CouchDB and
// of PouchDB send it). Unless the server runs every design document
// (--all-designs), filters that would run code of one are refused.

const designs = require('./designs');
const utils = require('express-pouchdb/lib/utils');

function refuse(res, status, error, reason) {
  res.status(status).json({ error, reason });
}

// A side of a replication as express-pouchdb hands it to PouchDB: a URL or
// a database name of this server as they are; an endpoint object as
// CouchDB 2 and later take it ({"url", "auth": {"basic": {"username",
// "password"}}, "headers"}) as a database over HTTP whose every request
// carries the login as an Authorization header in UTF-8. express-pouchdb's
// check that the login may read the source asks for the database's
// "_security" by a road of its own, which takes the headers from
// getHeaders().
function endpoint(PouchDB, given) {
  if (!given || typeof given !== 'object' || Array.isArray(given)) return given;
  if (typeof given.url !== 'string' || !/^https?:\/\//.test(given.url)) throw new Error('an endpoint without an HTTP URL');
  const headers = {};
  if (given.headers && typeof given.headers === 'object') {
    for (const [name, value] of Object.entries(given.headers)) headers[name] = String(value);
  }
  const basic = given.auth && given.auth.basic;
  if (basic) {
    const login = String(basic.username) + ':' + String(basic.password);
    headers.Authorization = 'Basic ' + Buffer.from(login, 'utf8').toString('base64');
  }
  const db = new PouchDB(given.url, { headers });
  db.getHeaders = () => Object.assign({}, headers);
  return db;
}

function routes(router, { allDesigns }) {
  router.post('/_replicate', utils.jsonParser, (req, res, next) => {
    const body = req.body;
    if (!body || typeof body !== 'object') return next();
    if (!allDesigns && (designs.refusedFilter(body.filter) || body.view)) {
      return refuse(res, 403, 'forbidden', 'This server runs no filter function of a design document.');
    }
    const PouchDB = req.PouchDB;
    let source;
    let target;
    try {
      source = endpoint(PouchDB, body.source);
      target = endpoint(PouchDB, body.target);
    } catch (e) {
      return refuse(res, 400, 'bad_request', e.message);
    }
    const extra = body.selector ? { selector: body.selector } : {};
    // express-pouchdb's route keeps the history under the texts of the
    // sides: an endpoint's URL, its login left out.
    for (const side of ['source', 'target']) {
      if (body[side] && typeof body[side] === 'object') body[side] = String(body[side].url);
    }
    req.PouchDB = Object.create(PouchDB, {
      replicate: { value: (s, t, opts) => PouchDB.replicate(source, target, Object.assign(opts, extra)) },
    });
    next();
  });
  const changes = (req, res, next) => {
    if (!allDesigns && designs.refusedFilter(req.query.filter)) {
      return refuse(res, 403, 'forbidden', 'This server runs no filter function of a design document.');
    }
    if (req.body && typeof req.body === 'object' && req.body.selector && req.query.filter === '_selector') {
      req.query.selector = req.body.selector;
    }
    next();
  };
  router.get('/:db/_changes', changes);
  router.post('/:db/_changes', utils.jsonParser, changes);
}

module.exports = { routes };
