function [v, f] = uv_sphere (nlat, nlon)
  % [v, f] = uv_sphere (nlat, nlon): a closed, outward-wound triangle mesh of
  % the unit sphere: the two poles and nlat - 1 rings of nlon vertices.
  % v is 3 x (2 + (nlat - 1) nlon), f is 3 x 2 (nlat - 1) nlon, 0-based.
  theta = (1:nlat-1) * pi / nlat;
  phi = (0:nlon-1) * 2 * pi / nlon;
  [P, T] = ndgrid (phi, theta);
  v = [0 0 1; [sin(T(:)) .* cos(P(:)), sin(T(:)) .* sin(P(:)), cos(T(:))]; 0 0 -1]';
  rings = nlat - 1;
  k = 0:nlon-1;
  ring = @(r, k) 1 + r * nlon + mod (k, nlon);
  r = repmat (0:rings-2, nlon, 1)(:)';
  kk = repmat (k, 1, rings - 1);
  a = ring (r, kk); b = ring (r, kk + 1); c = ring (r + 1, kk); d = ring (r + 1, kk + 1);
  south = 1 + rings * nlon;
  f = [[zeros(1, nlon); ring(0, k); ring(0, k + 1)], [a; c; b], [b; c; d], ...
       [ring(rings - 1, k + 1); ring(rings - 1, k); repmat(south, 1, nlon)]];
end
