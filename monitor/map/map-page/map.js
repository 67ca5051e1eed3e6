/*
 * The ridewatch map page: staff markers, the store, customer information markers and the
 * map centre in the element "xycenter". The monitor calls the global functions below with
 * text arguments; coordinates are WGS84 degrees, longitude first.
 */
(function () {
  'use strict';

  var HOME = { lng: 126.9780, lat: 37.5665, zoom: 15 };

  var options = { manSize: 34, labelColor: 'blue', labelSize: 12, labelWeight: 'bold' };
  // phone -> { phone, name, lng, lat, state, marker, root, dot, badge, label, layer, placedLng, placedLat }
  // where layer is 'cluster', 'selected' or null (not on the map yet).
  var riders = {};
  var riderCount = 0;
  var store = null;     // { userId, name, lng, lat, marker, root, dot, label }
  var infos = [];       // { markup, lng, lat, marker, content }, oldest first

  var query = new URLSearchParams(window.location.search);
  // Customer markers kept on the map; past this the oldest goes (?maxCustomers=N).
  var maxCustomers = wholeNumberOption(query.get('maxCustomers'), 200, 1, 100000);

  var mapElement = document.getElementById('map');
  var map = L.map(mapElement, {
    center: [HOME.lat, HOME.lng],
    zoom: HOME.zoom,
    minZoom: 5,
    maxZoom: 19,
    doubleClickZoom: true,
    scrollWheelZoom: true,
    zoomControl: true
  });
  L.control.scale({ metric: true, imperial: false }).addTo(map);

  // --- Base map: raster tiles from ?tiles=<template>, or the offline grid.
  var tiles = query.get('tiles');
  if (tiles && /^https?:\/\//i.test(tiles)) {
    L.tileLayer(tiles, { maxZoom: 19 }).addTo(map);
  } else {
    mapElement.classList.add('offline');
    metricGrid(HOME.lat).addTo(map);
  }

  // Grid lines a round number of metres apart (1, 2 or 5 times a power of ten, about 100
  // pixels apart), true to scale at the home latitude; every fifth line is stronger.
  function metricGrid(refLat) {
    var EARTH = 40075016.686;
    var scale = Math.cos(refLat * Math.PI / 180);
    function niceStep(metres) {
      var p = Math.pow(10, Math.floor(Math.log10(metres)));
      var m = metres / p;
      return (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * p;
    }
    var Grid = L.GridLayer.extend({
      createTile: function (coords) {
        var size = this.getTileSize();
        var tile = document.createElement('canvas');
        tile.width = size.x;
        tile.height = size.y;
        var ctx = tile.getContext('2d');
        ctx.fillStyle = '#f4f2ec';
        ctx.fillRect(0, 0, size.x, size.y);
        var metresPerPixel = EARTH / (size.x * Math.pow(2, coords.z)) * scale;
        var step = niceStep(metresPerPixel * 100);
        var stepPx = step / metresPerPixel;
        var x0 = coords.x * size.x, y0 = coords.y * size.y;
        function lines(origin, length, vertical) {
          for (var i = Math.ceil(origin / stepPx); i * stepPx <= origin + length; ++i) {
            var at = Math.round(i * stepPx - origin) + 0.5;
            ctx.strokeStyle = i % 5 === 0 ? 'rgba(90, 110, 140, 0.45)' : 'rgba(90, 110, 140, 0.18)';
            ctx.beginPath();
            if (vertical) { ctx.moveTo(at, 0); ctx.lineTo(at, size.y); }
            else { ctx.moveTo(0, at); ctx.lineTo(size.x, at); }
            ctx.stroke();
          }
        }
        ctx.lineWidth = 1;
        lines(x0, size.x, true);
        lines(y0, size.y, false);
        return tile;
      }
    });
    return new Grid({ maxZoom: 19 });
  }

  // --- What a member is doing, worst first: a cluster shows the first of these it holds.
  // Each state has its own shape as well as its colour (see map.css), so it reads without
  // colour too: a moving member is the plain dot, stopped a square badge with a pause mark,
  // at the store a house badge, overspeed a red dot with a bold ring and an exclamation
  // badge, stale faded with a dotted ring, lost grey with a dashed red ring and a cross.
  var STATES = ['lost', 'stale', 'overspeed', 'at_store', 'stopped', 'fresh'];
  var STATE_WORDS = { fresh: '이동', stopped: '정지', at_store: '매장', overspeed: '과속', stale: '지연', lost: '끊김' };
  var STATE_GLYPHS = { fresh: '', stopped: 'Ⅱ', at_store: '⌂', overspeed: '!', stale: '…', lost: '×' };
  var CLUSTER_NAMES = 10;   // names in a cluster's tooltip before "외 N명"

  function stateRank(state) {
    return STATES.indexOf(state);
  }

  // A cluster's counts by state, summed from its own markers and its sub-clusters. A
  // sub-cluster's sums are kept while the cluster layer has not flagged it changed, so a
  // redraw walks only what changed, not every member under a large cluster.
  function clusterCounts(cluster) {
    if (cluster._rwCounts && !cluster._iconNeedsUpdate)
      return cluster._rwCounts;
    var counts = { fresh: 0, stopped: 0, at_store: 0, overspeed: 0, stale: 0, lost: 0 };
    cluster._markers.forEach(function (m) { ++counts[m.rwRider.state]; });
    cluster._childClusters.forEach(function (c) {
      var sub = clusterCounts(c);
      STATES.forEach(function (s) { counts[s] += sub[s]; });
    });
    cluster._rwCounts = counts;
    return counts;
  }

  function worstState(counts) {
    for (var i = 0; i < STATES.length; ++i)
      if (counts[STATES[i]] > 0)
        return STATES[i];
    return 'fresh';
  }

  // The tooltip of a cluster: the counts, then the names inside, worst state first.
  function clusterTitle(cluster, counts) {
    var line = STATES.filter(function (s) { return counts[s] > 0; })
      .map(function (s) { return STATE_WORDS[s] + ' ' + counts[s]; }).join(' · ');
    function before(a, b) {
      return stateRank(a.state) - stateRank(b.state) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
    }
    // The first few in that order, without sorting a cluster of thousands.
    var first = [];
    var total = 0;
    cluster.getAllChildMarkers().forEach(function (m) {
      ++total;
      var r = m.rwRider;
      if (first.length === CLUSTER_NAMES && before(r, first[first.length - 1]) >= 0)
        return;
      var at = first.length;
      while (at > 0 && before(r, first[at - 1]) < 0)
        --at;
      first.splice(at, 0, r);
      if (first.length > CLUSTER_NAMES)
        first.pop();
    });
    var lines = [line];
    first.forEach(function (r) {
      lines.push(r.name + ' (' + STATE_WORDS[r.state] + ')');
    });
    if (total > CLUSTER_NAMES)
      lines.push('외 ' + (total - CLUSTER_NAMES) + '명');
    return lines.join('\n');
  }

  // A cluster's icon: the total in a disc of the worst state's look, and beside it a badge
  // with that state's glyph and how many are in it.
  function clusterIcon(cluster) {
    var counts = clusterCounts(cluster);
    var worst = worstState(counts);
    var total = cluster.getChildCount();
    var root = document.createElement('div');
    root.className = 'rw-cluster rw-cluster-' + worst;
    root.setAttribute('role', 'img');
    var title = clusterTitle(cluster, counts);
    root.title = title;
    root.setAttribute('aria-label', '직원 ' + total + '명: ' + title.split('\n')[0]);
    var count = document.createElement('span');
    count.className = 'rw-cluster-count';
    count.textContent = String(total);
    root.appendChild(count);
    if (worst !== 'fresh') {
      var badge = document.createElement('span');
      badge.className = 'rw-cluster-badge';
      badge.textContent = STATE_GLYPHS[worst] + counts[worst];
      root.appendChild(badge);
    }
    var size = total < 10 ? 36 : total < 100 ? 42 : total < 1000 ? 48 : 54;
    root.style.width = size + 'px';
    root.style.height = size + 'px';
    return L.divIcon({ className: 'rw-icon', html: root, iconSize: [size, size], iconAnchor: [size / 2, size / 2] });
  }

  // --- Staff markers cluster when they crowd at low zoom. The selected member sits on a
  // layer of its own above them, so it is never hidden inside a cluster.
  var riderLayer = L.markerClusterGroup({
    maxClusterRadius: 50,
    disableClusteringAtZoom: 16,
    showCoverageOnHover: false,
    spiderfyOnMaxZoom: false,
    iconCreateFunction: clusterIcon
  });
  map.addLayer(riderLayer);
  var selectedLayer = L.layerGroup().addTo(map);
  var selectedPhone = '';
  var infoLayer = L.layerGroup().addTo(map);

  // --- Staff markers follow the page calls in batches. The page functions only record what
  // each marker should show; the cluster layer catches up four times a second with one bulk
  // removal and one bulk addition, because the cluster layer moves or adds a single marker at
  // the cost of re-clustering it and redrawing the cluster icons, which thousands of staff
  // reporting every few seconds cannot afford. Each bulk step also walks the visible
  // clusters, so batches are spaced by at least a few times their own cost, and a very
  // large change (thousands joining at once) is spread over several batches: the map keeps
  // answering the mouse.
  var BATCH_INTERVAL_MS = 250;
  var BATCH_COST_FACTOR = 4;
  var BATCH_MAX_MARKERS = 2500;
  var pending = new Set();   // riders whose marker the cluster layer has not caught up with
  var batchTimer = null;
  var batchDelay = BATCH_INTERVAL_MS;

  function scheduleBatch() {
    if (batchTimer === null)
      batchTimer = setTimeout(applyPending, batchDelay);
  }

  function markPending(rider) {
    pending.add(rider);
    scheduleBatch();
  }

  function applyPending() {
    batchTimer = null;
    var started = performance.now();
    var removals = [], placements = [], restyled = [], chosen = [];
    var done = 0;
    for (var rider of pending) {
      if (done++ >= BATCH_MAX_MARKERS)
        break;
      pending.delete(rider);
      var wanted = rider.removed ? null : rider.phone === selectedPhone ? 'selected' : 'cluster';
      var moved = rider.placedLng !== rider.lng || rider.placedLat !== rider.lat;
      if (rider.layer === 'selected' && wanted !== 'selected')
        selectedLayer.removeLayer(rider.marker);
      if (wanted === 'selected') {
        if (rider.layer === 'cluster')
          removals.push(rider.marker);
        chosen.push(rider);
      } else if (wanted === null) {
        if (rider.layer === 'cluster')
          removals.push(rider.marker);
        rider.layer = null;
      } else if (rider.layer !== 'cluster') {
        placements.push(rider);
      } else if (moved) {
        // Taken off at the position it was clustered at, put back at the new one.
        removals.push(rider.marker);
        placements.push(rider);
      } else if (rider.restyled) {
        restyled.push(rider.marker);
      }
      rider.restyled = false;
    }
    if (removals.length)
      riderLayer.removeLayers(removals);
    // Only once off the cluster layer: the cluster layer takes a marker it lets go of off the
    // map, and would take a marker it still knows back when it moves.
    riderLayer._ignoreMove = true;
    chosen.forEach(function (rider) {
      rider.marker.setLatLng([rider.lat, rider.lng]);
      rider.placedLng = rider.lng;
      rider.placedLat = rider.lat;
      if (rider.layer !== 'selected')
        selectedLayer.addLayer(rider.marker);
      rider.layer = 'selected';
    });
    // The cluster layer would move each marker on its own when told of the new position.
    placements.forEach(function (rider) {
      rider.marker.setLatLng([rider.lat, rider.lng]);
      rider.placedLng = rider.lng;
      rider.placedLat = rider.lat;
      rider.layer = 'cluster';
    });
    riderLayer._ignoreMove = false;
    if (placements.length)
      riderLayer.addLayers(placements.map(function (rider) { return rider.marker; }));
    // A state changed: the clusters holding those members redraw their icons.
    if (restyled.length)
      riderLayer.refreshClusters(restyled);
    batchDelay = Math.max(BATCH_INTERVAL_MS, BATCH_COST_FACTOR * (performance.now() - started));
    if (pending.size)
      scheduleBatch();
  }

  // --- The centre element.
  var xycenter = document.getElementById('xycenter');
  function updateCentre() {
    var c = map.getCenter().wrap();
    xycenter.value = c.lng + '|' + c.lat;
  }
  map.on('move', updateCentre);
  map.on('zoomend', updateCentre);
  updateCentre();

  // Right click centres the map there; double click and the wheel zoom (Leaflet's own).
  map.on('contextmenu', function (e) { map.panTo(e.latlng); });

  // --- Helpers.
  function wholeNumberOption(value, fallback, low, high) {
    var n = /^\s*\d+\s*$/.test(value || '') ? parseInt(value, 10) : NaN;
    return isFinite(n) && n >= low && n <= high ? n : fallback;
  }
  function number(text) {
    var n = parseFloat(text);
    return isFinite(n) ? n : NaN;
  }
  function validPoint(lng, lat) {
    return isFinite(lng) && isFinite(lat) && lat >= -90 && lat <= 90;
  }
  function text(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  // A marker's look: a dot of the marker size with its label below. Names go in as text.
  function makeMarkerParts(kind, caption) {
    var root = document.createElement('div');
    root.className = 'rw-marker rw-' + kind;
    var dot = document.createElement('div');
    dot.className = 'rw-dot';
    var label = document.createElement('div');
    label.className = 'rw-label';
    label.textContent = caption;
    root.appendChild(dot);
    root.appendChild(label);
    return { root: root, dot: dot, label: label };
  }
  // A member's marker says who and what they are doing, for the mouse and assistive tools;
  // the badge holds the state's glyph.
  function describeRider(rider) {
    var word = STATE_WORDS[rider.state];
    rider.root.title = rider.name + ' (' + word + ')';
    rider.root.setAttribute('role', 'img');
    rider.root.setAttribute('aria-label', rider.name + ', ' + word);
    rider.badge.textContent = STATE_GLYPHS[rider.state];
  }
  function styleParts(parts) {
    parts.root.style.width = options.manSize + 'px';
    parts.root.style.height = options.manSize + 'px';
    parts.label.style.color = options.labelColor;
    parts.label.style.fontSize = options.labelSize + 'pt';
    parts.label.style.fontWeight = options.labelWeight;
  }
  function iconFor(parts) {
    styleParts(parts);
    var s = options.manSize;
    return L.divIcon({ className: 'rw-icon', html: parts.root, iconSize: [s, s], iconAnchor: [s / 2, s / 2] });
  }

  // The popup shows the markup's text and line breaks (and simple emphasis); anything else
  // is reduced to its text, so a stray tag can never run script.
  var KEPT = ['b', 'strong', 'i', 'em', 'u', 'p', 'div', 'span'];
  var DROPPED = ['script', 'style', 'template', 'noscript', 'iframe', 'object', 'embed'];
  function popupContent(markup) {
    var doc = new DOMParser().parseFromString('<!DOCTYPE html><body>' + markup, 'text/html');
    var out = document.createElement('div');
    out.className = 'rw-info-text';
    (function copy(from, to) {
      Array.prototype.forEach.call(from.childNodes, function (node) {
        if (node.nodeType === 3) {
          to.appendChild(document.createTextNode(node.nodeValue));
        } else if (node.nodeType === 1) {
          var tag = node.tagName.toLowerCase();
          if (tag === 'br') {
            to.appendChild(document.createElement('br'));
          } else if (KEPT.indexOf(tag) >= 0) {
            var e = document.createElement(tag);
            copy(node, e);
            to.appendChild(e);
          } else if (DROPPED.indexOf(tag) < 0) {
            copy(node, to);
          }
        }
      });
    })(doc.body, out);
    return out;
  }

  // --- The page functions the monitor calls.
  window.setCenterPoint = function (lng, lat) {
    var x = number(lng), y = number(lat);
    if (validPoint(x, y))
      map.setView([y, x], map.getZoom(), { animate: false });
  };

  window.loadCenter = function (lng, lat, manSize, labelColor, labelSize, labelWeight) {
    var size = number(manSize);
    if (isFinite(size) && size >= 8 && size <= 128)
      options.manSize = size;
    if (text(labelColor).trim() !== '')
      options.labelColor = text(labelColor).trim();
    var fsize = number(labelSize);
    if (isFinite(fsize) && fsize >= 4 && fsize <= 72)
      options.labelSize = fsize;
    if (text(labelWeight).trim() !== '')
      options.labelWeight = text(labelWeight).trim();
    Object.keys(riders).forEach(function (phone) {
      riders[phone].marker.setIcon(iconFor(riders[phone]));
    });
    if (store)
      store.marker.setIcon(iconFor(store));
    riderLayer.refreshClusters();
    window.setCenterPoint(lng, lat);
  };

  window.addStore = function (userId, companyName, lng, lat) {
    var x = number(lng), y = number(lat);
    if (!validPoint(x, y))
      return;
    if (!store) {
      var parts = makeMarkerParts('store', text(companyName));
      store = parts;
      store.marker = L.marker([y, x], { icon: iconFor(parts), zIndexOffset: 1000, keyboard: false }).addTo(map);
    } else {
      store.label.textContent = text(companyName);
      store.marker.setLatLng([y, x]);
    }
    store.userId = text(userId);
    store.name = text(companyName);
    store.lng = x;
    store.lat = y;
  };

  window.addRider = function (phone, name, lng, lat) {
    var key = text(phone);
    var x = number(lng), y = number(lat);
    if (key === '' || !validPoint(x, y))
      return;
    var rider = riders[key];
    if (!rider) {
      rider = makeMarkerParts('rider', text(name));
      rider.badge = document.createElement('span');
      rider.badge.className = 'rw-badge';
      rider.root.appendChild(rider.badge);
      rider.phone = key;
      rider.state = 'fresh';
      rider.layer = null;
      rider.marker = L.marker([y, x], { icon: iconFor(rider), keyboard: false });
      rider.marker.rwRider = rider;
      if (key === selectedPhone) {
        rider.root.classList.add('rw-selected');
        rider.marker.setZIndexOffset(2000);
      }
      riders[key] = rider;
      ++riderCount;
    } else if (rider.name !== text(name)) {
      rider.label.textContent = text(name);
      rider.restyled = true;
    }
    rider.name = text(name);
    describeRider(rider);
    rider.lng = x;
    rider.lat = y;
    markPending(rider);
  };

  // What a member is doing: "fresh" (moving), "stopped", "at_store", "overspeed", "stale" or
  // "lost". The
  // marker's element carries the state, so it survives re-clustering and a change of the
  // display options; the clusters holding the member redraw with the next batch.
  window.setRiderState = function (phone, state) {
    var rider = riders[text(phone)];
    var wanted = text(state);
    if (!rider || !STATE_WORDS.hasOwnProperty(wanted) || rider.state === wanted)
      return;
    rider.state = wanted;
    STATES.forEach(function (s) { rider.root.classList.toggle('rw-' + s, s === wanted && s !== 'fresh'); });
    describeRider(rider);
    rider.restyled = true;
    markPending(rider);
  };

  // The member chosen in the monitor's list (or followed): drawn on top, ringed, and never
  // inside a cluster while chosen. '' chooses no one. A member not on the map yet is taken
  // out of clustering when they arrive.
  window.setSelectedRider = function (phone) {
    var key = text(phone);
    if (key === selectedPhone)
      return;
    var before = riders[selectedPhone];
    selectedPhone = key;
    if (before) {
      before.root.classList.remove('rw-selected');
      before.marker.setZIndexOffset(0);
      markPending(before);
    }
    var now = riders[key];
    if (now) {
      now.root.classList.add('rw-selected');
      now.marker.setZIndexOffset(2000);
      markPending(now);
    }
  };

  // Recent trails: a thin line under the markers that fades with age, from full strength at
  // the newest point to 0.15 at the oldest. Points come as JSON text of [lng, lat, seconds
  // ago], oldest first; "[]" removes the trail. Segments of about the same age share one line,
  // so a long trail costs a handful of lines, not one per segment.
  var TRAIL_BANDS = 8;
  var TRAIL_FADE = 0.85;
  var trailLayer = L.layerGroup().addTo(map);   // the overlay pane lies under the markers
  var trails = {};                              // phone -> { group, points, lines }
  window.setRiderTrail = function (phone, points) {
    var key = text(phone);
    if (key === '')
      return;
    var list;
    try {
      list = JSON.parse(text(points));
    } catch (e) {
      return;
    }
    if (!Array.isArray(list))
      return;
    var pts = [];
    list.forEach(function (p) {
      if (!Array.isArray(p))
        return;
      var x = number(p[0]), y = number(p[1]), ago = number(p[2]);
      if (validPoint(x, y))
        pts.push({ lng: x, lat: y, ago: isFinite(ago) && ago > 0 ? ago : 0 });
    });
    var old = trails[key];
    if (old) {
      trailLayer.removeLayer(old.group);
      delete trails[key];
    }
    if (pts.length < 2)
      return;
    var span = 60;
    pts.forEach(function (p) { span = Math.max(span, p.ago); });
    var group = L.layerGroup();
    var run = null, runBand = -1, lines = 0;
    function finish() {
      if (run && run.length > 1) {
        L.polyline(run, {
          color: '#1d4898', weight: 3, opacity: 1 - TRAIL_FADE * runBand / (TRAIL_BANDS - 1),
          interactive: false, className: 'rw-trail'
        }).addTo(group);
        ++lines;
      }
    }
    for (var i = 1; i < pts.length; ++i) {
      var age = (pts[i - 1].ago + pts[i].ago) / 2;
      var band = Math.round(Math.min(1, age / span) * (TRAIL_BANDS - 1));
      if (band !== runBand) {
        finish();
        run = [[pts[i - 1].lat, pts[i - 1].lng]];
        runBand = band;
      }
      run.push([pts[i].lat, pts[i].lng]);
    }
    finish();
    trailLayer.addLayer(group);
    trails[key] = { group: group, points: pts.length, lines: lines };
  };

  window.removeRider = function (phone) {
    var key = text(phone);
    var rider = riders[key];
    if (!rider)
      return;
    rider.removed = true;
    delete riders[key];
    --riderCount;
    markPending(rider);
  };

  window.addInfo = function (markup, lng, lat) {
    var x = number(lng), y = number(lat);
    if (!validPoint(x, y))
      return;
    var parts = makeMarkerParts('info', '');
    var content = popupContent(text(markup));
    var marker = L.marker([y, x], { icon: iconFor(parts), keyboard: false })
      .bindPopup(content, { autoPan: false })
      .addTo(infoLayer);
    marker.openPopup();
    infos.push({ markup: text(markup), lng: x, lat: y, marker: marker, content: content });
    while (infos.length > maxCustomers)
      infoLayer.removeLayer(infos.shift().marker);
  };

  // --- Read-back for tests and diagnostics.
  function labelStyle(parts) {
    return {
      label: parts.label.textContent,
      labelHtml: parts.label.innerHTML,
      color: parts.label.style.color,
      fontSize: parts.label.style.fontSize,
      fontWeight: parts.label.style.fontWeight,
      size: parseFloat(parts.root.style.width)
    };
  }
  window.__riders = function () {
    return Object.keys(riders).map(function (phone) {
      var r = riders[phone];
      var out = labelStyle(r);
      out.phone = r.phone;
      out.name = r.name;
      out.lng = r.lng;
      out.lat = r.lat;
      out.state = r.state;
      out.stateClass = STATES.filter(function (s) { return r.root.classList.contains('rw-' + s); }).join(' ');
      out.glyph = r.badge.textContent;
      out.title = r.root.title;
      out.ariaLabel = r.root.getAttribute('aria-label');
      out.layer = r.layer;
      out.selected = r.root.classList.contains('rw-selected');
      return out;
    });
  };
  window.__trails = function () {
    var out = {};
    Object.keys(trails).forEach(function (phone) {
      var opacities = [];
      trails[phone].group.eachLayer(function (l) { opacities.push(l.options.opacity); });
      out[phone] = { points: trails[phone].points, lines: trails[phone].lines, opacities: opacities };
    });
    return out;
  };
  window.__riderCount = function () {
    return riderCount;
  };
  // True once every staff marker sits on the cluster layer where the last calls put it.
  window.__ridersPlaced = function () {
    if (pending.size)
      return false;
    var chosen = riders[selectedPhone] ? 1 : 0;
    var layerCount = riderLayer.getLayers().length;
    return layerCount === riderCount - chosen && selectedLayer.getLayers().length === chosen
      && Object.keys(riders).every(function (phone) {
        var r = riders[phone];
        var at = r.marker.getLatLng();
        return r.layer === (phone === selectedPhone ? 'selected' : 'cluster') && at.lng === r.lng && at.lat === r.lat;
      });
  };
  window.__store = function () {
    if (!store)
      return null;
    var out = labelStyle(store);
    out.userId = store.userId;
    out.name = store.name;
    out.lng = store.marker.getLatLng().lng;
    out.lat = store.marker.getLatLng().lat;
    return out;
  };
  window.__infos = function () {
    return infos.map(function (i) {
      return {
        markup: i.markup,
        html: i.content.innerHTML,
        text: i.content.textContent,
        lng: i.marker.getLatLng().lng,
        lat: i.marker.getLatLng().lat,
        open: i.marker.isPopupOpen()
      };
    });
  };
  window.__maxCustomers = function () {
    return maxCustomers;
  };
  window.__options = function () {
    return { manSize: options.manSize, labelColor: options.labelColor,
             labelSize: options.labelSize, labelWeight: options.labelWeight };
  };
  window.__view = function () {
    var c = map.getCenter();
    return { lng: c.lng, lat: c.lat, zoom: map.getZoom() };
  };
  window.__map = map;
  window.__clusters = function () {
    var count = 0;
    map.eachLayer(function (l) { if (l instanceof L.MarkerCluster) ++count; });
    return count;
  };
})();
