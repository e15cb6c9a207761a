// The catalogue's map. The program drives it through quorvaneMap (setEvents,
// setHome, select, pickHome) and hears back through console.info messages
// that start with the program's prefix: "ready" and "view" (what part of the
// world the map shows, after each move and zoom: the program sends the
// events for it), "events" (the events sent were drawn), a circle's "select",
// and a "home" picked by clicking the map.
(function () {
    "use strict";

    var PREFIX = "quorvane-page-message:";
    // Magnitude bands of the circles' colours, strongest first: the same
    // bands and colours as the table's rows, so one colour means one thing.
    var MAGS = [
        { from: 7.0, colour: "#d02020", text: "7级以上" },
        { from: 6.0, colour: "#ff8070", text: "6-7级" },
        { from: 5.0, colour: "#ffb870", text: "5-6级" },
        { from: 4.0, colour: "#ffe090", text: "4-5级" },
        { from: 3.0, colour: "#fff8d0", text: "3-4级" },
        { from: -Infinity, colour: "#ffffff", text: "3级以下" }
    ];

    var map = null;
    var markers = {};      // event id -> circle marker
    var events = {};       // event id -> event
    var selected = null;
    var home = null;       // { marker, circle }
    var picking = false;

    function post(message) {
        console.info(PREFIX + JSON.stringify(message));
    }

    // The map's bounds and zoom, for the program to pick the events in view.
    function viewMessage(type) {
        var b = map.getBounds();
        return { type: type, south: b.getSouth(), west: b.getWest(), north: b.getNorth(), east: b.getEast(),
                 zoom: map.getZoom() };
    }

    // An event's longitude on the copy of the world nearest the view's
    // centre, so that circles across the antimeridian show where one looks.
    function lonNearView(lon) {
        var c = map.getCenter().lng;
        return lon - 360 * Math.round((lon - c) / 360);
    }

    function magColour(mag) {
        for (var i = 0; i < MAGS.length; ++i) {
            if (mag >= MAGS[i].from)
                return MAGS[i].colour;
        }
        return MAGS[MAGS.length - 1].colour;
    }

    function radiusOf(mag) {
        return Math.max(3, (mag - 1.5) * 2.6);
    }

    function styleOf(e, isSelected) {
        return {
            radius: radiusOf(e.mag),
            fillColor: magColour(e.mag),
            fillOpacity: isSelected ? 0.95 : 0.75,
            color: isSelected ? "#000000" : "#404040",
            weight: isSelected ? 3 : 1
        };
    }

    // Texts from the feeds go in as text, never as markup.
    function tooltipOf(e) {
        var el = document.createElement("span");
        el.textContent = "M" + e.mag.toFixed(1) + " " + e.place + " " + e.timeText;
        return el;
    }

    function tooltipFor(layer) {
        return tooltipOf(events[layer.options.eventId]);
    }

    // BASE LAYER: the offline base map goes on here. Without it the map
    // shows a plain sea with a graticule.
    function addBaseLayer() {
        if (window.BaseMap && BaseMap.addTo(map))
            return;
        var lines = [];
        for (var lat = -60; lat <= 60; lat += 30)
            lines.push([[lat, -540], [lat, 540]]);
        for (var lon = -540; lon <= 540; lon += 30)
            lines.push([[-85, lon], [85, lon]]);
        L.polyline(lines, { className: "graticule", weight: 1, interactive: false }).addTo(map);
    }

    // A tooltip near the map's edge is moved back inside it.
    function keepInside(tooltip) {
        var el = tooltip.getElement();
        if (!el)
            return;
        el.style.marginLeft = "";
        el.style.marginTop = "";
        var box = map.getContainer().getBoundingClientRect();
        var r = el.getBoundingClientRect();
        var dx = 0, dy = 0;
        if (r.right > box.right)
            dx = box.right - r.right - 2;
        if (r.left + dx < box.left)
            dx = box.left - r.left + 2;
        if (r.bottom > box.bottom)
            dy = box.bottom - r.bottom - 2;
        if (r.top + dy < box.top)
            dy = box.top - r.top + 2;
        if (dx === 0 && dy === 0)
            return;
        var style = window.getComputedStyle(el);
        el.style.marginLeft = (parseFloat(style.marginLeft) || 0) + dx + "px";
        el.style.marginTop = (parseFloat(style.marginTop) || 0) + dy + "px";
    }

    function addLegend() {
        var legend = L.control({ position: "bottomleft" });
        legend.onAdd = function () {
            var div = L.DomUtil.create("div", "legend");
            var title = document.createElement("div");
            title.textContent = "颜色: 震级";
            div.appendChild(title);
            MAGS.forEach(function (band) {
                var row = document.createElement("div");
                var dot = document.createElement("i");
                dot.style.background = band.colour;
                row.appendChild(dot);
                row.appendChild(document.createTextNode(band.text));
                div.appendChild(row);
            });
            return div;
        };
        legend.addTo(map);
    }

    function setSelected(id) {
        if (selected !== null && markers[selected])
            markers[selected].setStyle(styleOf(events[selected], false));
        selected = markers[id] ? id : null;
        if (selected !== null) {
            markers[selected].setStyle(styleOf(events[selected], true));
            markers[selected].bringToFront();
        }
    }

    function onCircleClick(ev) {
        L.DomEvent.stopPropagation(ev);
        var id = ev.target.options.eventId;
        if (picking) {
            // A circle's own event carries the circle's place, not the pointer's.
            pickAt(map.mouseEventToLatLng(ev.originalEvent));
            return;
        }
        setSelected(id);
        post({ type: "select", id: id });
    }

    function pickAt(latlng) {
        var p = latlng.wrap();
        window.quorvaneMap.pickHome(false);
        post({ type: "home", lat: p.lat, lon: p.lng });
    }

    window.quorvaneMap = {
        // events: [{id, lat, lon, mag, timeText, place}], the strongest
        // first. Circles are kept, changed, added and removed in place, so
        // the view stays where the user left it.
        setEvents: function (list) {
            var seen = {};
            // Oldest first, so that the newest lie on top.
            for (var i = list.length - 1; i >= 0; --i) {
                var e = list[i];
                seen[e.id] = true;
                events[e.id] = e;
                var m = markers[e.id];
                var lon = lonNearView(e.lon);
                if (m) {
                    m.setLatLng([e.lat, lon]);
                    m.setStyle(styleOf(e, e.id === selected));
                } else {
                    m = L.circleMarker([e.lat, lon], styleOf(e, false));
                    m.options.eventId = e.id;
                    // The tooltip's text is made when it opens, from the
                    // event as it is then: no element per circle until then.
                    m.bindTooltip(tooltipFor, { direction: "auto" });
                    m.on("click", onCircleClick);
                    m.addTo(map);
                    markers[e.id] = m;
                }
            }
            Object.keys(markers).forEach(function (key) {
                if (!seen[key]) {
                    map.removeLayer(markers[key]);
                    delete markers[key];
                    delete events[key];
                    if (String(selected) === key)
                        selected = null;
                }
            });
            if (selected !== null && markers[selected])
                markers[selected].bringToFront();
            post({ type: "events", count: list.length });
        },

        // h: {lat, lon, radiusKm} or null.
        setHome: function (h) {
            if (home) {
                map.removeLayer(home.marker);
                map.removeLayer(home.circle);
                home = null;
            }
            if (!h)
                return;
            home = {
                marker: L.circleMarker([h.lat, h.lon], { radius: 5, color: "#0050c0", weight: 2, fillColor: "#ffffff",
                                                         fillOpacity: 1, interactive: false }).addTo(map),
                circle: L.circle([h.lat, h.lon], { radius: h.radiusKm * 1000, color: "#0050c0", weight: 1,
                                                   dashArray: "4 4", fill: false, interactive: false }).addTo(map)
            };
        },

        // pan: bring the circle into view (the default); false keeps the view.
        select: function (id, pan) {
            setSelected(id);
            var m = markers[id];
            if (m && pan !== false && !map.getBounds().contains(m.getLatLng()))
                map.panTo(m.getLatLng());
        },

        // The ids of the circles drawn.
        eventIds: function () {
            return Object.keys(markers).map(Number);
        },

        // Shows the area between these bounds (longitudes may run past 180).
        showArea: function (south, west, north, east) {
            map.fitBounds([[south, west], [north, east]], { animate: false });
        },

        pickHome: function (on) {
            picking = !!on;
            document.getElementById("map").classList.toggle("picking", picking);
            document.getElementById("pickNote").style.display = picking ? "block" : "none";
        },

        selectedId: function () {
            return selected;
        },

        // Where a circle lies in the page, in CSS pixels (null when absent).
        circlePoint: function (id) {
            var m = markers[id];
            if (!m)
                return null;
            var p = map.latLngToContainerPoint(m.getLatLng());
            var r = document.getElementById("map").getBoundingClientRect();
            return { x: p.x + r.left, y: p.y + r.top };
        },

        // Where the tooltip of a circle lies, after opening it: page pixels.
        tooltipBox: function (id) {
            var m = markers[id];
            if (!m)
                return null;
            m.openTooltip();
            var r = m.getTooltip().getElement().getBoundingClientRect();
            var b = map.getContainer().getBoundingClientRect();
            return { left: r.left - b.left, top: r.top - b.top, right: r.right - b.left, bottom: r.bottom - b.top,
                     width: b.width, height: b.height };
        },

        colourOf: function (mag) {
            return magColour(mag);
        },

        pagePoint: function (lat, lon) {
            var p = map.latLngToContainerPoint([lat, lon]);
            var r = document.getElementById("map").getBoundingClientRect();
            return { x: p.x + r.left, y: p.y + r.top };
        }
    };

    window.addEventListener("load", function () {
        map = L.map("map", { preferCanvas: true, worldCopyJump: true, minZoom: 1, maxZoom: 10,
                             zoomSnap: 0.5, attributionControl: false }).setView([30, 105], 2);
        addBaseLayer();
        addLegend();
        map.on("tooltipopen", function (ev) { keepInside(ev.tooltip); });
        map.on("click", function (ev) {
            if (picking)
                pickAt(ev.latlng);
        });
        map.on("moveend", function () {
            // Circles across the antimeridian follow to the copy in view at
            // once; the program's answer for the new view follows.
            Object.keys(markers).forEach(function (key) {
                var at = markers[key].getLatLng();
                var lon = lonNearView(events[key].lon);
                if (lon !== at.lng)
                    markers[key].setLatLng([at.lat, lon]);
            });
            post(viewMessage("view"));
        });
        post(viewMessage("ready"));
    });
})();
