function pts = registration_grid (dims, spacing, jitter)
  % pts = registration_grid (dims, spacing, jitter): the registration
  % modules' sampling grid over a volume of DIMS, as an N x 3 single array in
  % walk order (x fastest): each axis 1, 1 + s, ... while below dim - s,
  % stepped in single precision; with JITTER true each point moved by the
  % next three entries of the 97-value table (x, y, z) times the spacing, the
  % table's cursor starting at entry 0 and advancing before each use.
  s = single (spacing);
  axes = cell (1, 3);
  for k = 1:3
    v = single ([]);
    c = single (1);
    limit = single (dims(k)) - s(k);
    while (c < limit)
      v(end + 1) = c;
      c = c + s(k);
    end
    axes{k} = v;
  end
  [x, y, z] = ndgrid (axes{:});
  pts = [x(:), y(:), z(:)];
  if (jitter)
    table = single ([0.656619, 0.891183, 0.488144, 0.992646, 0.373326, 0.531378, 0.181316, 0.501944, ...
      0.422195, 0.660427, 0.673653, 0.95733, 0.191866, 0.111216, 0.565054, 0.969166, 0.0237439, 0.870216, ...
      0.0268766, 0.519529, 0.192291, 0.715689, 0.250673, 0.933865, 0.137189, 0.521622, 0.895202, 0.942387, ...
      0.335083, 0.437364, 0.471156, 0.14931, 0.135864, 0.532498, 0.725789, 0.398703, 0.358419, 0.285279, ...
      0.868635, 0.626413, 0.241172, 0.978082, 0.640501, 0.229849, 0.681335, 0.665823, 0.134718, 0.0224933, ...
      0.262199, 0.116515, 0.0693182, 0.85293, 0.180331, 0.0324186, 0.733926, 0.536517, 0.27603, 0.368458, ...
      0.0128863, 0.889206, 0.866021, 0.254247, 0.569481, 0.159265, 0.594364, 0.3311, 0.658613, 0.863634, ...
      0.567623, 0.980481, 0.791832, 0.152594, 0.833027, 0.191863, 0.638987, 0.669, 0.772088, 0.379818, ...
      0.441585, 0.48306, 0.608106, 0.175996, 0.00202556, 0.790224, 0.513609, 0.213229, 0.10345, 0.157337, ...
      0.407515, 0.407757, 0.0526927, 0.941815, 0.149972, 0.384374, 0.311059, 0.168534, 0.896648]);
    n = (0:rows (pts) - 1)';
    for k = 1:3
      pts(:, k) = pts(:, k) + table(mod (3 * n + k, 97) + 1)' * s(k);
    end
  end
end
