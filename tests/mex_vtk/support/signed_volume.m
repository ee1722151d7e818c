function vol = signed_volume (v, f)
  % vol = signed_volume (v, f): the volume a closed mesh encloses, positive
  % when its triangles (0-based columns of f) face outward.
  a = v(:, f(1, :) + 1); b = v(:, f(2, :) + 1); c = v(:, f(3, :) + 1);
  vol = sum (dot (a, cross (b, c))) / 6;
end
