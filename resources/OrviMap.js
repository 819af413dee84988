// The map of the page: a Leaflet map with one marker and one info window
// per point. Points are kept by id; the first point added is the initial
// point (the document the view shows). Pins and their shadows are drawn by
// the page itself, so the page needs nothing from outside but the tiles.

var PIN_COLORS = { 'person': 'FFEA00', 'company': '0066FF', 'event': 'FF9000' };
var PIN_LETTERS = { 'person': 'Person_letter', 'company': 'Company_letter', 'event': 'Event_letter' };
var INITIAL_PIN_COLOR = 'FF3000';

function escapeHtml(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
        .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

// A field as text: a text of at least one character, else the empty text.
function field(data, key) {
    var value = data ? data[key] : undefined;
    return (typeof value === 'string' && value.length > 0) ? value : '';
}

function pinSvg(letter, color) {
    return '<svg xmlns="http://www.w3.org/2000/svg" width="21" height="34" viewBox="0 0 21 34">'
        + '<path d="M10.5 33 C8 24 1 19 1 10.5 A9.5 9.5 0 0 1 20 10.5 C20 19 13 24 10.5 33 Z" fill="#' + color
        + '" stroke="#000000" stroke-width="1"/>'
        + '<text x="10.5" y="14.5" font-family="sans-serif" font-size="11" font-weight="bold" text-anchor="middle"'
        + ' fill="#000000">' + escapeHtml(letter) + '</text></svg>';
}

function shadowSvg() {
    return '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="37" viewBox="0 0 40 37">'
        + '<path d="M12 35 L30 12 A7 5 0 0 1 38 16 Z" fill="#000000" fill-opacity="0.3"/></svg>';
}

function svgUrl(svg) {
    return 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
}

function OrviMap(elementId, position, zoom, tileUrl) {
    this.points = new HashMap();
    this.initPointId = '';
    this.texts = translationsFor('en_US');
    this.map = L.map(elementId, { center: position, zoom: zoom, zoomControl: true, attributionControl: false });
    L.control.scale().addTo(this.map);
    this.tiles = null;
    if (tileUrl)
        this.tiles = L.tileLayer(tileUrl, { maxZoom: 19 });
}

OrviMap.prototype.setTexts = function (texts) { this.texts = texts; };
OrviMap.prototype.setZoom = function (zoom) { this.map.setZoom(zoom, { animate: false }); };
OrviMap.prototype.getZoom = function () { return this.map.getZoom(); };
OrviMap.prototype.setInitPointId = function (id) {
    if (typeof id === 'string' && id.length > 0)
        this.initPointId = id;
};
OrviMap.prototype.getInitPointId = function () { return this.initPointId; };
OrviMap.prototype.getInitPoint = function () { return this.getPoint(this.initPointId); };

OrviMap.prototype.getPoint = function (id) {
    if (id !== null && typeof id === 'object')
        return id;
    if (id === '')
        return this.points.get(this.initPointId);
    return this.points.get(id);
};

OrviMap.prototype.addPoint = function (id, position, data) {
    var earlier = this.points.get(id);
    if (earlier) {
        this.map.removeLayer(earlier.marker);
        this.points.remove(id);
    }
    if (this.points.size === 0 && !this.initPointId)
        this.initPointId = id;
    var point = { id: id, position: L.latLng(position), data: data };
    point.initial = (id === this.initPointId);
    point.pin = this.getPin(data, point.initial);
    point.marker = L.marker(point.position, { icon: point.pin.icon, title: point.pin.letter });
    point.infoWindow = L.popup({ maxWidth: 300 }).setContent(this.getContent(data));
    point.marker.bindPopup(point.infoWindow);
    this.points.put(id, point);
    return point;
};

OrviMap.prototype.addMarker = function (id, position, data) {
    this.addPoint(id, position, data);
    this.showMarker(id);
};

OrviMap.prototype.showMarker = function (id) {
    var point = this.getPoint(id);
    if (point)
        point.marker.addTo(this.map);
};

OrviMap.prototype.hideMarker = function (id) {
    var point = this.getPoint(id);
    if (point)
        this.map.removeLayer(point.marker);
};

OrviMap.prototype.addInfoWindow = function (id, position, data) {
    this.addMarker(id, position, data);
    this.showInfoWindow(id);
};

OrviMap.prototype.showInfoWindow = function (id) {
    var point = this.getPoint(id);
    if (point)
        point.marker.openPopup();
};

OrviMap.prototype.hideInfoWindow = function (id) {
    var point = this.getPoint(id);
    if (point)
        point.marker.closePopup();
};

OrviMap.prototype.movePoint = function (id, position) {
    var point = this.getPoint(id);
    if (!point)
        return;
    point.position = L.latLng(position);
    point.marker.setLatLng(point.position);
    this.panToPosition(point.position);
};

OrviMap.prototype.removePoint = function (id) {
    var point = this.getPoint(id);
    if (!point)
        return;
    point.marker.closePopup();
    this.map.removeLayer(point.marker);
    this.points.remove(point.id);
};

OrviMap.prototype.removeAllPoints = function () {
    var all = this.points.values();
    for (var i = 0; i < all.length; i++)
        this.map.removeLayer(all[i].marker);
    this.points.clear();
    this.initPointId = '';
};

OrviMap.prototype.panTo = function (id) {
    var point = this.getPoint(id);
    if (point)
        this.panToPosition(point.position);
};

OrviMap.prototype.panToPosition = function (position) { this.map.panTo(position, { animate: false }); };
OrviMap.prototype.addMapListener = function (eventName, callback) { this.map.on(eventName, callback); };
OrviMap.prototype.addMapListenerOnce = function (eventName, callback) { this.map.once(eventName, callback); };
OrviMap.prototype.setCursor = function (cursor) { this.map.getContainer().style.cursor = cursor; };

OrviMap.prototype.getPin = function (data, initial) {
    var doctype = data ? data.doctype : undefined;
    var known = typeof doctype === 'string' && Object.prototype.hasOwnProperty.call(PIN_COLORS, doctype);
    var letter = this.texts[known ? PIN_LETTERS[doctype] : 'Unknown_letter'];
    var color = initial ? INITIAL_PIN_COLOR : (known ? PIN_COLORS[doctype] : 'FFFFFF');
    var icon = L.icon({
        iconUrl: svgUrl(pinSvg(letter, color)),
        iconSize: [21, 34],
        iconAnchor: [10, 34],
        popupAnchor: [0, -34],
        shadowUrl: svgUrl(shadowSvg()),
        shadowSize: [40, 37],
        shadowAnchor: [12, 35]
    });
    return { letter: letter, color: color, icon: icon };
};

OrviMap.prototype.getContent = function (data) {
    var doctype = data ? data.doctype : undefined;
    if (doctype === 'person')
        return this.getContentPerson(data);
    if (doctype === 'company')
        return this.getContentCompany(data);
    if (doctype === 'event')
        return this.getContentEvent(data);
    return '';
};

function wwwLink(data) {
    var www = field(data, 'www');
    return '<a href="' + escapeHtml(www) + '" onclick="slotOpenUrl(this.getAttribute(\'href\')); return false;">'
        + escapeHtml(www) + '</a>';
}

function changeLink(data, text) {
    return '<p style="margin-top: 1.5em; font-size: smaller"><a href="id:' + escapeHtml(field(data, '_id'))
        + '" onclick="slotOpenForm(this.getAttribute(\'href\')); return false;">' + escapeHtml(text) + '</a></p>';
}

function title(text) {
    return '<b style="font-size: larger">' + escapeHtml(text) + '</b>';
}

function addressLines(data) {
    return escapeHtml(field(data, 'street')) + '<br/>' + escapeHtml(field(data, 'zip')) + ' '
        + escapeHtml(field(data, 'city')) + '<br/>' + escapeHtml(field(data, 'state')) + '<br/><br/>';
}

OrviMap.prototype.getContentPerson = function (data) {
    return '<p style="margin: 0">' + title(field(data, 'firstname') + ' ' + field(data, 'surname')) + '<br/>'
        + addressLines(data) + wwwLink(data) + '</p>' + changeLink(data, this.texts['Change_person']);
};

OrviMap.prototype.getContentCompany = function (data) {
    return '<p style="margin: 0">' + title(field(data, 'name')) + '<br/>' + addressLines(data) + wwwLink(data)
        + '</p>' + changeLink(data, this.texts['Change_company']);
};

OrviMap.prototype.getContentEvent = function (data) {
    return '<p style="margin: 0">' + title(field(data, 'name')) + '<br/>' + escapeHtml(field(data, 'datetime'))
        + '</p>' + changeLink(data, this.texts['Change_event']);
};
