function H = joint_histogram_ref (target, source, pts, img, weights)
  % H = joint_histogram_ref (target, source, pts, img, weights): the 256 x 256
  % joint histogram of the registration modules from its definition. PTS are
  % the grid points in the target, IMG their images in the source (both
  % N x 3, 1-based); WEIGHTS one per point. Points whose image is not inside
  % 1 <= u < size are skipped; the source value vs = f + frac adds
  % weight * (1 - frac) at (f + 1, g + 1) and weight * frac at (f + 2, g + 1)
  % when f <= 254, with g = floor(target value + 0.5).
  ds = size (source);
  inside = all (img >= 1 & img < ds, 2);
  img = double (img(inside, :));
  pts = double (pts(inside, :));
  weights = weights(inside);
  vs = interpn (double (source), img(:, 1), img(:, 2), img(:, 3), 'linear');
  vt = interpn (double (target), pts(:, 1), pts(:, 2), pts(:, 3), 'linear');
  f = floor (vs);
  g = floor (vt + 0.5);
  frac = vs - f;
  weights = weights(:);
  H = accumarray ([f + 1, g + 1], weights .* (1 - frac), [256 256]);
  up = f <= 254;
  H = H + accumarray ([f(up) + 2, g(up) + 1], weights(up) .* frac(up), [256 256]);
end
