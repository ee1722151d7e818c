% tembrisk and fendrovul on 128 x 128 x 64 volumes at spacing 1 and 2,
% against interpn plus accumarray doing the same maths (grid, jitter,
% transform, two trilinear samples, the split into two rows).
1;

function H = octave_histogram (target, source, pts, img, weights)
  ds = size (source);
  inside = all (img >= 1 & img < ds, 2);
  img = img(inside, :); pts = pts(inside, :); weights = weights(inside);
  vs = interpn (source, img(:, 1), img(:, 2), img(:, 3), 'linear');
  vt = interpn (target, pts(:, 1), pts(:, 2), pts(:, 3), 'linear');
  f = floor (vs); g = floor (vt + 0.5); frac = vs - f;
  H = accumarray ([f + 1, g + 1], weights .* (1 - frac), [256 256]);
  up = f <= 254;
  H = H + accumarray ([f(up) + 2, g(up) + 1], weights(up) .* frac(up), [256 256]);
end

function pts = jittered_grid (dims, s, jitter)
  ax = arrayfun (@(k) 1:s(k):dims(k) - s(k) - eps (dims(k)), 1:3, 'UniformOutput', false);
  [x, y, z] = ndgrid (ax{:});
  pts = [x(:), y(:), z(:)];
  if (jitter)
    n = (0:rows (pts) - 1)';
    table = rand (1, 97);  % the same work as the fixed table
    for k = 1:3
      pts(:, k) += table(mod (3 * n + k, 97) + 1)' * s(k);
    end
  end
end

function img = rohde (p, pts)
  c = cos (p(4:6)); s = sin (p(4:6));
  R = [c(2)*c(3), c(2)*s(3), s(2);
       -s(1)*s(2)*c(3) - c(1)*s(3), -s(1)*s(2)*s(3) + c(1)*c(3), s(1)*c(2);
       -c(1)*s(2)*c(3) + s(1)*s(3), -c(1)*s(2)*s(3) - s(1)*c(3), c(1)*c(2)];
  img = pts * R' + p(1:3);
  a = img(:, 1); b = img(:, 2); z = img(:, 3); w = p(7:14);
  img(:, 2) -= w(1)*a + w(2)*b + w(3)*z + w(4)*a.*b + w(5)*a.*z + w(6)*b.*z + w(7)*(a.^2 - b.^2) ...
               + w(8)*(2*z.^2 - a.^2 - b.^2);
end

function H = baseline_rohde (target, source, p, spacing)
  pts = jittered_grid (size (target), spacing, true);
  H = octave_histogram (target, source, pts, rohde (p, pts), ones (rows (pts), 1));
end

function H = baseline_affine (target, source, M, spacing, weights)
  pts = jittered_grid (size (target), spacing, true);
  w = interpn (weights, pts(:, 1), pts(:, 2), pts(:, 3), 'linear') / 255;
  H = octave_histogram (target, source, pts, pts * M(1:3, 1:3)' + M(1:3, 4)', w);
end

[x, y, z] = ndgrid (1:128, 1:128, 1:64);
target = uint8 (127.5 + 120 * sin (x / 9) .* cos (y / 11) .* cos (z / 7));
source = uint8 (127.5 + 120 * sin ((x + 2) / 9) .* cos (y / 11) .* cos ((z - 1) / 7));
weights = uint8 (mod (x + y + z, 256));
p = [1.2, -0.7, 0.4, 0.03, -0.02, 0.01, 1e-3, -1e-3, 5e-4, 1e-6, -1e-6, 2e-6, 1e-6, -1e-6, 2];
M = [cos(0.03), -sin(0.03), 0, 1.2; sin(0.03), cos(0.03), 0, -0.7; 0, 0, 1, 0.4; 0 0 0 1];
dt = double (target); ds = double (source); dw = double (weights);

for s = [1 2]
  spacing = [s s s];
  printf ('spacing %d:\n', s);
  t_base = bench_time (@() baseline_rohde (dt, ds, p, spacing), 3);
  t_first = bench_time (@() tembrisk (target, source, p, spacing), 11);
  bench_ratio ('tembrisk (volumes passed)', t_first, 'interpn + accumarray', t_base);
  tembrisk (target, source, p, spacing);
  t_again = bench_time (@() tembrisk ([], [], p, spacing), 11);
  bench_ratio ('tembrisk (empty re-call)', t_again, 'tembrisk (volumes passed)', t_first);

  t_base = bench_time (@() baseline_affine (dt, ds, M, spacing, dw), 3);
  t = bench_time (@() fendrovul (target, source, M, spacing, weights), 5);
  bench_ratio ('fendrovul', t, 'interpn + accumarray (weighted)', t_base);
end
