// A small map from text keys to values that counts its entries.
function HashMap() {
    this.entries = {};
    this.size = 0;
}

HashMap.prototype.key = function (key) {
    return '#' + key;
};

HashMap.prototype.put = function (key, value) {
    var k = this.key(key);
    if (!Object.prototype.hasOwnProperty.call(this.entries, k))
        this.size++;
    this.entries[k] = value;
};

HashMap.prototype.get = function (key) {
    var k = this.key(key);
    return Object.prototype.hasOwnProperty.call(this.entries, k) ? this.entries[k] : undefined;
};

HashMap.prototype.containsKey = function (key) {
    return Object.prototype.hasOwnProperty.call(this.entries, this.key(key));
};

HashMap.prototype.remove = function (key) {
    var k = this.key(key);
    if (!Object.prototype.hasOwnProperty.call(this.entries, k))
        return undefined;
    var value = this.entries[k];
    delete this.entries[k];
    this.size--;
    return value;
};

HashMap.prototype.values = function () {
    var list = [];
    for (var k in this.entries) {
        if (Object.prototype.hasOwnProperty.call(this.entries, k))
            list.push(this.entries[k]);
    }
    return list;
};

HashMap.prototype.clear = function () {
    this.entries = {};
    this.size = 0;
};
