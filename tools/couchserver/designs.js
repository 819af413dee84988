'use strict';
// What the server keeps and runs of design documents.
//
// A design document carries JavaScript for the server to run: the map and
// reduce functions of its views, "validate_doc_update", filters, shows,
// lists, updates. PouchDB runs them inside this Node process, with every
// right of the user who started it: its vm contexts are no sandbox. So the
// run command's server keeps only code that the program itself ships:
//
//  - "_design/lists" only with views whose functions are, text for text,
//    those of the program's resource resources/db_create.json (the one the
//    program was built from: both come from this source tree);
//  - "_design/_auth" of the login database "_users" only as pouchdb-auth,
//    the server's own login store, writes it;
//  - any other design document only without code: no member but those of
//    CouchDB's own that begin with "_" (the program's access check writes
//    one such to see whether its login may);
//  - the deletion of any design document.
//
// A write of anything else is refused by every road (PUT, POST, COPY,
// _bulk_docs, an attachment, a replication into the server or out of it):
// that document gets "forbidden", as CouchDB answers for a document that a
// validation function rejects, and the rest of a _bulk_docs or of a
// replication is written. A view runs only while its stored functions are
// the program's, so a design document kept by an earlier version of the
// server stays unrun. Filter functions of design documents and the "_view"
// filter are refused (refusedFilter(), for the HTTP roads); validation,
// shows, lists, updates, rewrites, temporary views and the "_replicator"
// database are not part of such a server at all (excludedParts).

const fs = require('fs');
const path = require('path');

// The parts of express-pouchdb that run code of a design document or of a
// request, or that start replications of their own.
const excludedParts = [
  'validation',
  'routes/show',
  'routes/list',
  'routes/update',
  'routes/rewrite',
  'routes/temp-views',
  'replicator',
];

const programResource = path.join(__dirname, '..', '..', 'resources', 'db_create.json');

// The views of "_design/lists" in the resource: blocks that start with a
// header line "// <design> <view> <kind>", each followed by its function
// text, byte for byte with its line feeds, up to the next header.
function programViews(file = programResource) {
  const text = fs.readFileSync(file, 'utf8');
  const views = {};
  let block = null;
  let function_ = '';
  const finish = () => {
    if (!block || block.design !== 'lists' || !block.view || !block.kind) return;
    views[block.view] = Object.assign(views[block.view] || {}, { [block.kind]: function_ });
  };
  for (const line of text.match(/[^\n]*\n|[^\n]+$/g) || []) {
    if (!line.startsWith('//')) {
      function_ += line;
      continue;
    }
    finish();
    const words = line.slice(2).trim().split(/ +/);
    block = { design: words[0], view: words[1], kind: words[2] };
    function_ = '';
  }
  finish();
  if (Object.keys(views).length === 0) throw new Error('no views of "_design/lists" in ' + file);
  return views;
}

const authDesign = require('pouchdb-auth/lib/designdoc');

// Members of a document that hold no code: CouchDB's own.
const codeMembers = (doc) => Object.keys(doc).filter((key) => !key.startsWith('_'));

function sameFunctions(given, shipped) {
  if (!given || typeof given !== 'object' || Array.isArray(given)) return false;
  return Object.keys(given).every((kind) => (kind === 'map' || kind === 'reduce') && given[kind] === shipped[kind]);
}

// Why doc may not be written into the database dbName; null when it may.
function refusal(views, dbName, doc) {
  const id = doc && doc._id;
  if (typeof id !== 'string' || !id.startsWith('_design/') || doc._deleted === true) return null;
  const members = codeMembers(doc);
  if (id === '_design/lists') {
    const own = members.every((key) => {
      if (key === 'language') return doc.language === 'javascript';
      if (key !== 'views' || !doc.views || typeof doc.views !== 'object') return false;
      return Object.keys(doc.views).every(
        (view) => Object.prototype.hasOwnProperty.call(views, view) && sameFunctions(doc.views[view], views[view])
      );
    });
    return own ? null : 'This server keeps only the views of "_design/lists" that the program ships.';
  }
  if (dbName === '_users' && id === authDesign._id) {
    const own = members.every((key) => doc[key] === authDesign[key]);
    return own ? null : 'This server keeps only its own "_design/_auth".';
  }
  return members.length === 0 ? null : 'This server keeps no design document with functions but the program\'s own.';
}

function forbidden(reason, id) {
  return { id, status: 403, name: 'forbidden', message: reason, reason, error: true };
}

// Why the view name ("lists/persons", "_design/lists/persons") may not run
// on db as it is stored now; null when it may, or when it is not there to
// run (the query tells that).
function viewRefusal(views, get, db, name) {
  if (typeof name !== 'string') return Promise.resolve('This server runs no temporary views.');
  const parts = name.replace(/^_design\//, '').split('/');
  const [design, view] = parts.length === 1 ? [parts[0], parts[0]] : parts;
  return get.call(db, '_design/' + design).then(
    (stored) => {
      const functions = (stored.views || {})[view];
      if (!functions) return null;
      const own =
        design === 'lists' &&
        Object.prototype.hasOwnProperty.call(views, view) &&
        functions.map === views[view].map &&
        sameFunctions(functions, views[view]);
      return own ? null : 'This server runs only the views of "_design/lists" that the program ships.';
    },
    () => null
  );
}

// Makes every database of PouchDB (those express-pouchdb opens, those a
// replication opens, local or over HTTP) keep and run only what is said at
// the top. Call before the first database is opened: each copies the
// methods of its class when it is made.
function install(PouchDB, views = programViews()) {
  const proto = PouchDB.prototype;
  const bulkDocs = proto.bulkDocs;
  const query = proto.query;
  const get = proto.get;

  // Every write of a document ends in bulkDocs: put, post, an attachment,
  // the documents of a replication.
  proto.bulkDocs = function (req, opts, callback) {
    if (typeof opts === 'function') {
      callback = opts;
      opts = {};
    }
    opts = opts || {};
    const docs = Array.isArray(req) ? req : req && Array.isArray(req.docs) ? req.docs : null;
    const refusals = docs ? docs.map((doc) => refusal(views, this.name, doc)) : [];
    if (!refusals.some(Boolean)) return callback ? bulkDocs.call(this, req, opts, callback) : bulkDocs.call(this, req, opts);

    const newEdits = 'new_edits' in opts ? opts.new_edits : !(req && req.new_edits === false);
    const kept = docs.filter((doc, i) => !refusals[i]);
    const refused = docs.map((doc, i) => refusals[i] && forbidden(refusals[i], doc._id));
    const written = kept.length
      ? bulkDocs.call(this, Array.isArray(req) ? kept : Object.assign({}, req, { docs: kept }), opts)
      : Promise.resolve([]);
    const done = written.then((results) => {
      // Without new edits only the failures are answered; else one answer
      // a document, in the order of the documents.
      if (!newEdits) return results.concat(refused.filter(Boolean));
      let next = 0;
      return refused.map((answer) => answer || results[next++]);
    });
    if (!callback) return done;
    done.then((results) => callback(null, results), callback);
  };

  proto.query = function (fun, opts, callback) {
    if (typeof opts === 'function') {
      callback = opts;
      opts = {};
    }
    const done = viewRefusal(views, get, this, fun).then((reason) =>
      reason ? Promise.reject(forbidden(reason)) : query.call(this, fun, opts)
    );
    if (!callback) return done;
    done.then((result) => callback(null, result), callback);
  };
}

// Whether a filter of "_changes" or of a replication runs code of a design
// document: everything but CouchDB's built-in filters that run none.
function refusedFilter(filter) {
  return filter !== undefined && filter !== null && !['_selector', '_doc_ids', '_design'].includes(filter);
}

module.exports = { excludedParts, programViews, refusal, install, refusedFilter };
