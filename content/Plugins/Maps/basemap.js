// The offline base map shared by the program's map pages: sea, land and
// country borders, the shoreline, and China's provincial-level divisions with
// their names, drawn by Leaflet from the data files in data/ (made by
// tools/make-basemap). Nothing of it needs the network; an online tile layer
// can be switched on above it from the layer control.
//
// A page loads leaflet.js, data/countries.js, data/provinces.js,
// data/coast.js and this file, makes its map and calls BaseMap.addTo(map).
// The base map lies in panes below Leaflet's tile, overlay and marker panes,
// so whatever the page draws stays on top of it.
(function () {
    "use strict";

    // Leaflet's own texts in the program's language, for every map made
    // after this file is loaded: the zoom buttons, the layer control and the
    // attribution's prefix.
    if (typeof L !== "undefined") {
        L.Control.Zoom.prototype.options.zoomInTitle = "放大";
        L.Control.Zoom.prototype.options.zoomOutTitle = "缩小";
        L.Control.Attribution.prototype.options.prefix = "地图库: Leaflet";
        var initLayers = L.Control.Layers.prototype._initLayout;
        L.Control.Layers.prototype._initLayout = function () {
            initLayers.call(this);
            if (this._layersLink) {
                this._layersLink.title = "图层";
                this._layersLink.setAttribute("aria-label", "图层");
            }
        };
    }

    var SEA = "#c8dbeb";
    var STYLE = {
        countries: { color: "#aaa69b", weight: 0.8, fillColor: "#f0eee7", fillOpacity: 1 },
        provinces: { color: "#8f7f66", weight: 1.2, fillColor: "#f7f1e1", fillOpacity: 1 },
        coast: { color: "#7b9ab7", weight: 0.9, fill: false }
    };
    var ONLINE_URL = "https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png";
    var ONLINE_NAME = "在线地图 (OpenStreetMap)";
    var CSS = ".leaflet-tooltip.basemap-label { pointer-events: none; background: none; border: none;"
        + " box-shadow: none; padding: 0; white-space: nowrap;"
        + " font: 12px 'WenQuanYi Micro Hei', 'Noto Sans CJK SC', sans-serif; color: #6e5f48;"
        + " text-shadow: 0 0 2px #fff, 0 0 2px #fff, 0 0 3px #fff; }";

    function addStyleSheet() {
        if (document.getElementById("basemap-style"))
            return;
        var style = document.createElement("style");
        style.id = "basemap-style";
        style.textContent = CSS;
        document.head.appendChild(style);
    }

    function pane(map, name, zIndex) {
        var p = map.getPane(name) || map.createPane(name);
        // Below the tile pane (200): a tile that fails to load stays
        // transparent and shows the base map instead of an empty square.
        p.style.zIndex = zIndex;
        p.style.pointerEvents = "none";
        return name;
    }

    // A data file holds its shapes packed (tools/make-basemap): each with its
    // properties, its GeoJSON type, the number of points of each ring of
    // each polygon (a line is a polygon of one ring that is not closed), and
    // its points as text. The text gives each point's longitude and latitude
    // in hundredths of a degree as the difference from the point before, in
    // five-bit groups, lowest first, one letter each; a group with 32 added
    // is followed by more of the same value. 2n stands for n >= 0, -2n - 1
    // for n < 0.
    var LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    var LETTER_VALUE = new Int8Array(128).fill(-1);
    for (var l = 0; l < LETTERS.length; ++l)
        LETTER_VALUE[LETTERS.charCodeAt(l)] = l;

    // Decodes `count` points of `text` into `out` (longitude, latitude,
    // longitude ... in hundredths) from index `at` on. False when the text
    // ends early or holds something else; what was written is then unused.
    function decodePoints(text, count, out, at) {
        var i = 0, last = [0, 0];
        for (var k = 0; k < 2 * count; ++k) {
            var n = 0, shift = 0, v;
            do {
                if (i >= text.length || shift > 25)
                    return false;
                var c = text.charCodeAt(i++);
                v = c < 128 ? LETTER_VALUE[c] : -1;
                if (v < 0)
                    return false;
                n |= (v & 31) << shift;
                shift += 5;
            } while (v & 32);
            last[k & 1] += (n >>> 1) ^ -(n & 1);
            out[at + k] = last[k & 1];
        }
        return i === text.length;
    }

    // The place of a point on the map at zoom 0, in units of the world's
    // width: Web Mercator, the projection of every map of the program, with
    // Leaflet's own bound on the latitude.
    var MAX_LATITUDE = 85.0511287798;
    function unitX(lon) {
        return lon / 360 + 0.5;
    }
    function unitY(lat) {
        var sin = Math.sin(Math.max(-MAX_LATITUDE, Math.min(MAX_LATITUDE, lat)) * Math.PI / 180);
        return 0.5 - Math.log((1 + sin) / (1 - sin)) / (4 * Math.PI);
    }

    // A data file's shapes in flat typed arrays: every point once (its
    // longitude and latitude in hundredths of a degree, and its place at
    // zoom 0), each ring a range of them with its bounding box. No object is
    // made per point: Leaflet's own layers would keep several, tens of
    // megabytes for the world. A shape whose points do not read is left out.
    function ShapeSet(collection, style) {
        // Each shape's number of points, and the whole file's.
        var count = 0, ringCount = 0;
        var sizes = collection.shapes.map(function (shape) {
            var points = 0;
            shape.rings.forEach(function (polygon) {
                polygon.forEach(function (n) { points += n; ++ringCount; });
            });
            count += points;
            return points;
        });
        var lonLat = new Int32Array(2 * count), unit = new Float32Array(2 * count);
        var ringStart = new Int32Array(ringCount + 1), box = new Float64Array(4 * ringCount);
        var at = 0, r = 0;
        this.shapes = [];
        collection.shapes.forEach(function (shape, index) {
            if (!decodePoints(String(shape.points), sizes[index], lonLat, 2 * at))
                return;
            this.shapes.push({
                properties: shape.properties,
                type: shape.type,
                polygons: shape.rings.map(function (polygon) {
                    return polygon.map(function (n) {
                        var minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
                        ringStart[r] = at;
                        for (var end = at + n; at < end; ++at) {
                            var x = unitX(lonLat[2 * at] / 100), y = unitY(lonLat[2 * at + 1] / 100);
                            unit[2 * at] = x;
                            unit[2 * at + 1] = y;
                            minX = Math.min(minX, x); maxX = Math.max(maxX, x);
                            minY = Math.min(minY, y); maxY = Math.max(maxY, y);
                        }
                        box[4 * r] = minX; box[4 * r + 1] = minY; box[4 * r + 2] = maxX; box[4 * r + 3] = maxY;
                        return r++;
                    });
                })
            });
        }, this);
        ringStart[r] = at;
        this.style = style;
        this.filled = style.fill !== false;
        this._lonLat = lonLat;
        this._unit = unit;
        this._ringStart = ringStart;
        this._box = box;
    }

    ShapeSet.prototype = {
        // The shapes as GeoJSON features again, one {feature} each, like the
        // layers of L.geoJSON.
        getLayers: function () {
            var set = this;
            function ring(r) {
                var points = [];
                for (var i = set._ringStart[r]; i < set._ringStart[r + 1]; ++i)
                    points.push([set._lonLat[2 * i] / 100, set._lonLat[2 * i + 1] / 100]);
                return points;
            }
            return this.shapes.map(function (shape) {
                var polygons = shape.polygons.map(function (polygon) { return polygon.map(ring); });
                var coordinates;
                switch (shape.type) {
                case "Polygon": coordinates = polygons[0]; break;
                case "LineString": coordinates = polygons[0][0]; break;
                case "MultiLineString": coordinates = polygons.map(function (p) { return p[0]; }); break;
                default: coordinates = polygons;
                }
                return { feature: { type: "Feature", properties: shape.properties,
                                    geometry: { type: shape.type, coordinates: coordinates } } };
            });
        },

        // Draws the shapes whose rings reach into `view` (a box in zoom-0
        // units), at `scale` pixels per unit, less `origin`: the map's layer
        // points. Points closer than a pixel to the last one drawn are left
        // out, as Leaflet simplifies its paths.
        draw: function (ctx, view, scale, origin) {
            var unit = this._unit, start = this._ringStart, box = this._box, filled = this.filled;
            var s = this.style;
            ctx.lineWidth = s.weight;
            ctx.strokeStyle = s.color;
            ctx.fillStyle = s.fillColor || s.color;
            ctx.lineJoin = "round";
            ctx.lineCap = "round";
            this.shapes.forEach(function (shape) {
                var any = false;
                ctx.beginPath();
                shape.polygons.forEach(function (polygon) {
                    polygon.forEach(function (r) {
                        if (box[4 * r] > view.maxX || box[4 * r + 2] < view.minX
                            || box[4 * r + 1] > view.maxY || box[4 * r + 3] < view.minY)
                            return;
                        any = true;
                        var i = 2 * start[r], end = 2 * start[r + 1];
                        var lastX = unit[i] * scale - origin.x, lastY = unit[i + 1] * scale - origin.y;
                        ctx.moveTo(lastX, lastY);
                        for (i += 2; i < end; i += 2) {
                            var x = unit[i] * scale - origin.x, y = unit[i + 1] * scale - origin.y;
                            if (i < end - 2 && Math.abs(x - lastX) + Math.abs(y - lastY) < 0.7)
                                continue;
                            ctx.lineTo(x, y);
                            lastX = x;
                            lastY = y;
                        }
                        if (filled)
                            ctx.closePath();
                    });
                });
                if (!any)
                    return;
                if (filled)
                    ctx.fill("evenodd");
                ctx.stroke();
            });
        }
    };

    // One canvas for all the shape sets, kept in place, size and zoom
    // animation by Leaflet's canvas renderer; only the drawing is its own.
    var ShapeCanvas = L.Canvas.extend({
        initialize: function (sets, options) {
            L.Canvas.prototype.initialize.call(this, options);
            this._sets = sets;
        },

        // The renderer sizes its canvas before it listens for its own
        // updates: the first picture is drawn here.
        onAdd: function (map) {
            L.Canvas.prototype.onAdd.call(this, map);
            this._updatePaths();
        },

        _updatePaths: function () {
            if (this._postponeUpdatePaths || !this._map)
                return;
            var map = this._map, b = this._bounds;
            var scale = map.options.crs.scale(map.getZoom());
            var origin = map.getPixelOrigin();
            var view = {
                minX: (b.min.x + origin.x) / scale, minY: (b.min.y + origin.y) / scale,
                maxX: (b.max.x + origin.x) / scale, maxY: (b.max.y + origin.y) / scale
            };
            var ctx = this._ctx;
            this._sets.forEach(function (set) { set.draw(ctx, view, scale, origin); });
        }
    });

    // One label per province at the point the data file gives (the middle
    // of its largest part), shown from the province's own zoom on. Labels
    // are tooltips, not markers: a page's script may count its markers.
    function labelLayer(provinces, paneName, map) {
        var group = L.layerGroup();
        var labels = [];
        provinces.shapes.forEach(function (shape) {
            var p = shape.properties;
            var name = String(p.name).replace(/&/g, "&amp;").replace(/</g, "&lt;");
            var marker = L.tooltip({
                pane: paneName,
                permanent: true,
                direction: "center",
                interactive: false,
                opacity: 1,
                className: "basemap-label"
            }).setLatLng([p.label[1], p.label[0]]).setContent(name);
            labels.push({ marker: marker, minZoom: p.minZoom });
        });
        function update() {
            var zoom = map.getZoom();
            labels.forEach(function (l) {
                var shown = group.hasLayer(l.marker);
                if (zoom >= l.minZoom && !shown)
                    group.addLayer(l.marker);
                else if (zoom < l.minZoom && shown)
                    group.removeLayer(l.marker);
            });
        }
        map.on("zoomend", update);
        map.whenReady(update);
        return group;
    }

    // Adds the base map to `map`, once per page. options.onlineUrl replaces
    // the online tile address. Gives the shape sets (countries, provinces,
    // coast), the layers (shapes, labels, online) and the layer control, or
    // null when the data files are missing.
    function addTo(map, options) {
        var data = window.BaseMapData;
        if (typeof L === "undefined" || !map || !data || !data.countries || !data.provinces || !data.coast)
            return null;
        options = options || {};
        // Seen in the page's performance timeline as "basemap".
        performance.mark("basemap-start");
        addStyleSheet();
        map.getContainer().style.background = SEA;

        var shapes = pane(map, "basemap", 150);
        var names = pane(map, "basemapLabels", 160);
        var base = {
            countries: new ShapeSet(data.countries, STYLE.countries),
            provinces: new ShapeSet(data.provinces, STYLE.provinces),
            coast: new ShapeSet(data.coast, STYLE.coast),
            labels: labelLayer(data.provinces, names, map),
            online: L.tileLayer(options.onlineUrl || ONLINE_URL, {
                maxZoom: 18,
                attribution: "&copy; OpenStreetMap"
            })
        };
        // The parsed files are not needed any more: only the packed shapes.
        window.BaseMapData = null;
        base.shapes = new ShapeCanvas([base.countries, base.provinces, base.coast], { pane: shapes, padding: 0.5 });
        base.shapes.addTo(map);
        base.labels.addTo(map);
        if (map.attributionControl)
            map.attributionControl.addAttribution("底图: DCW-GMT, GSHHG");
        var overlays = {};
        overlays[ONLINE_NAME] = base.online;
        base.control = L.control.layers(null, overlays).addTo(map);
        performance.measure("basemap", "basemap-start");
        return base;
    }

    window.BaseMap = { addTo: addTo };
})();
