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

    function vectorLayer(data, style, paneName, renderer) {
        return L.geoJSON(data, {
            pane: paneName,
            renderer: renderer,
            interactive: false,
            style: function () { return style; }
        });
    }

    // One label per province at the point the data file gives (the middle
    // of its largest part), shown from the province's own zoom on. Labels
    // are tooltips, not markers: a page's script may count its markers.
    function labelLayer(provinces, paneName, map) {
        var group = L.layerGroup();
        var labels = [];
        provinces.features.forEach(function (f) {
            var p = f.properties;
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

    // Adds the base map to `map`. options.onlineUrl replaces the online tile
    // address. Gives the layers (countries, provinces, coast, labels, online)
    // and the layer control, or null when the data files are missing.
    function addTo(map, options) {
        var data = window.BaseMapData;
        if (typeof L === "undefined" || !map || !data || !data.countries || !data.provinces || !data.coast)
            return null;
        options = options || {};
        addStyleSheet();
        map.getContainer().style.background = SEA;

        var shapes = pane(map, "basemap", 150);
        var names = pane(map, "basemapLabels", 160);
        // One canvas for all the shapes: far cheaper than an SVG path for
        // each of the thousands of rings.
        var renderer = L.canvas({ pane: shapes, padding: 0.5 });
        var base = {
            countries: vectorLayer(data.countries, STYLE.countries, shapes, renderer),
            provinces: vectorLayer(data.provinces, STYLE.provinces, shapes, renderer),
            coast: vectorLayer(data.coast, STYLE.coast, shapes, renderer),
            labels: labelLayer(data.provinces, names, map),
            online: L.tileLayer(options.onlineUrl || ONLINE_URL, {
                maxZoom: 18,
                attribution: "&copy; OpenStreetMap"
            })
        };
        base.countries.addTo(map);
        base.provinces.addTo(map);
        base.coast.addTo(map);
        base.labels.addTo(map);
        if (map.attributionControl)
            map.attributionControl.addAttribution("底图: DCW-GMT, GSHHG");
        var overlays = {};
        overlays[ONLINE_NAME] = base.online;
        base.control = L.control.layers(null, overlays).addTo(map);
        return base;
    }

    window.BaseMap = { addTo: addTo };
})();
