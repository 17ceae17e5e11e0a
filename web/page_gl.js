// How the page's canvas is made, for every frame the game presents costs the browser a
// composition of the whole canvas into the page, and without a fast graphics chip that
// costs more than the frame it shows.
mergeInto(LibraryManager.library, {
  // Its pixels per CSS pixel, as SDL asks for them when it sizes the canvas: the screen's
  // own ratio, but at most Module.qmMaxPixelRatio (2 unless the page says). On a phone of
  // 3 device pixels per CSS pixel, 3 has 2.25 times the pixels of 2.
  emscripten_get_device_pixel_ratio__proxy: 'sync',
  emscripten_get_device_pixel_ratio__sig: 'd',
  emscripten_get_device_pixel_ratio__deps: ['$EGL'],
  // And the WebGL context keeps what was drawn from one frame to the next, so that a frame
  // paints only what changed (the scene renderer counts on it in the web build): by
  // default a browser hands over a cleared canvas for every frame.
  emscripten_get_device_pixel_ratio__postset: 'EGL.contextAttributes.preserveDrawingBuffer = true;',
  // SDL makes the canvas 1 x 1 before it reads the canvas's size on the page, then sets the
  // size it read: each a new drawing buffer, and a new buffer is the costliest graphics step
  // of the first frames. This page's canvas takes its size from the page's style alone
  // (web/page/index.html), which a 1 x 1 canvas leaves as it is, and the page makes it at
  // its size before the game starts: a size it has already is left alone too.
  emscripten_set_canvas_element_size__deps: ['$findCanvasEventTarget'],
  emscripten_set_canvas_element_size__sig: 'iiii',
  emscripten_set_canvas_element_size: function(target, width, height) {
    var canvas = findCanvasEventTarget(target);
    if (!canvas) return -4;  // EMSCRIPTEN_RESULT_UNKNOWN_TARGET
    if (width == 1 && height == 1) return 0;
    if (canvas.width != width) canvas.width = width;
    if (canvas.height != height) canvas.height = height;
    return 0;
  },
  // The ratio gives no more pixels than a WebGL drawing buffer can hold: past its largest
  // size the browser silently makes the buffer smaller than the canvas, and the game,
  // drawing for the canvas's size, leaves the picture cut off and blank. Graphics chips hold 4096 a side
  // and more; only a canvas wider or taller than that pays for asking this one.
  emscripten_get_device_pixel_ratio: function() {
    var ratio = (typeof devicePixelRatio == 'number' && devicePixelRatio) || 1.0;
    var most = Number(Module['qmMaxPixelRatio']) || 2;
    ratio = Math.min(ratio, most);
    var canvas = Module['canvas'], box = canvas && canvas.getBoundingClientRect();
    var side = box ? Math.max(box.width, box.height) : 0;
    if (side * ratio <= 4096) return ratio;
    if (!Module.qmLargestBuffer) {
      var largest = 4096;
      try {
        var gl = document.createElement('canvas').getContext('webgl');
        if (gl) {
          var dims = gl.getParameter(gl.MAX_VIEWPORT_DIMS);
          largest = Math.min(dims[0], dims[1], gl.getParameter(gl.MAX_RENDERBUFFER_SIZE));
          var lose = gl.getExtension('WEBGL_lose_context');
          if (lose) lose.loseContext();
        }
      } catch (e) {}
      Module.qmLargestBuffer = largest;
    }
    return Math.min(ratio, Module.qmLargestBuffer / side);
  },
});
