% The modules across the double range: each call on the same data scaled by
% 1, 1e+-78, 1e+-160 and 1e-300, against Octave's own maths (eig, brute-force
% distances, the accumarray references) or against the scale-1 result scaled.
% A result that is representable must come out right; one that is not is
% refused with a message, never NaN.
1;

function t = rel_err (got, want)
  % Largest difference relative to the largest magnitude of WANT.
  if (! isequal (size (got), size (want)) || any (! isfinite (got(:))))
    t = Inf;
  elseif (isempty (want))
    t = 0;
  else
    t = max (abs (got(:) - want(:))) / max (max (abs (want(:))), realmin);
  end
end

function check (ok, what)
  if (! ok)
    error ('%s', what);
  end
end

function n = norm_rows (N)
  n = sqrt (sum (N .^ 2, 2));
end

% --- the modules' calls at scale s, each checked against its reference ---

function tivanorel_row (F, V, s)
  [nx, ny, nz] = tivanorel (F(:, 1), F(:, 2), F(:, 3), V(:, 1) * s, V(:, 2) * s, V(:, 3) * s);
  want = accumarray_normals (F, V);  % unit normals do not depend on scale
  check (rel_err ([nx ny nz], want) < 1e-12, sprintf ('normals off by %g', rel_err ([nx ny nz], want)));
end

function palmerusk_row (F, V, s)
  sigma = 0.05;
  [x, y, z] = palmerusk (F(:, 1), F(:, 2), F(:, 3), V(:, 1) * s, V(:, 2) * s, V(:, 3) * s, 3, [0.5 sigma * s]);
  want = accumarray_smoothing (F, V, 3, 0.5, sigma) * s;
  check (rel_err ([x y z], want) < 1e-12, sprintf ('positions off by %g', rel_err ([x y z], want)));
end

function kesprivan_row (F, V, Ne, s)
  [x, y, z] = kesprivan (F(:, 1), F(:, 2), F(:, 3), V(:, 1) * s, V(:, 2) * s, V(:, 3) * s, 2, 0.5, Ne);
  [x1, y1, z1] = kesprivan (F(:, 1), F(:, 2), F(:, 3), V(:, 1), V(:, 2), V(:, 3), 2, 0.5, Ne);
  want = [x1 y1 z1] * s;
  % The 1e-14 guards of the lengths act at the working scale: a few ulps.
  check (rel_err ([x y z], want) < 1e-10, sprintf ('positions off by %g', rel_err ([x y z], want)));
end

function goskaveld_row (src, dest, s)
  [index, sqDist] = goskaveld (src * s, dest * s);
  want = zeros (1, columns (src));
  d = zeros (1, columns (src));
  for i = 1:columns (src)
    [d(i), want(i)] = min (sum ((dest - src(:, i)) .^ 2, 1));
  end
  check (isequal (index, want), sprintf ('%d indices wrong', sum (index != want)));
  wantDist = sum ((dest(:, want) * s - src * s) .^ 2, 1);  % Inf where not representable
  if (s ^ 2 * max (d) < realmax && s ^ 2 * min (d(d > 0)) > realmin)
    wantDist = d * s ^ 2;
  end
  check (rel_err (sqDist(isfinite (wantDist)), wantDist(isfinite (wantDist))) < 1e-12 ...
         && all (isinf (sqDist(! isfinite (wantDist)))), 'squared distances wrong');
end

function ferumbalt_row (A, B, s)
  [index, sqDist] = ferumbalt (A * s, B * s);
  want = zeros (columns (B), 1);
  d = zeros (columns (B), 1);
  for i = 1:columns (B)
    [d(i), want(i)] = min (sum ((A - B(:, i)) .^ 2, 1));
  end
  far = d * s ^ 2 >= 9999999;  % the cap: index 1 and the cap itself
  want(far) = 1;
  check (isequal (index, want), sprintf ('%d indices wrong', sum (index != want)));
  wantDist = d * s ^ 2;
  wantDist(far) = 9999999;
  check (all (abs (sqDist - wantDist) <= 1e-12 * wantDist + 1e-300 * s ^ 2), 'squared distances wrong');
end

function quenmarot_row (D, s)
  [vec, val] = quenmarot (reshape (D * s, 1, 1, 1, 6));
  M = [D(1) D(4) D(5); D(4) D(2) D(6); D(5) D(6) D(3)] * s;
  [W, L] = eig (M);  % LAPACK scales as well
  [want, order] = sort (diag (L), 'descend');
  got = reshape (val, 3, 1);
  check (rel_err (got, want) < 1e-12, sprintf ('eigenvalues off by %g', rel_err (got, want)));
  V = reshape (vec, 3, 3);
  check (all (abs (abs (sum (V .* W(:, order), 1)) - 1) < 1e-10), 'eigenvectors wrong');
end

function lumtravic_row (F, V, s)
  mesh = struct ('vertices', V' * s, 'triangles', F' - 1);
  out = lumtravic (mesh);
  ref = lumtravic (struct ('vertices', V', 'triangles', F' - 1));
  check (isequal (out.vertices, mesh.vertices), 'vertices changed');
  check (rel_err (out.normals, ref.normals) < 1e-6, sprintf ('normals off by %g', rel_err (out.normals, ref.normals)));
  used = unique (F(:));
  check (all (abs (norm_rows (out.normals(:, used)') - 1) < 1e-6), 'normals not unit');  % VTK's are single
  check (rel_err (out.curvature, ref.curvature) < 1e-6, 'curvature wrong');
end

function sendorval_row (F, V, s)
  mesh = struct ('vertices', V' * s, 'triangles', F' - 1);
  out = sendorval (mesh);
  ref = sendorval (struct ('vertices', V', 'triangles', F' - 1));
  check (rel_err (out.vertices, ref.vertices * s) < 1e-12, ...
         sprintf ('vertices off by %g', rel_err (out.vertices, ref.vertices * s)));
  check (max (abs (ref.vertices(:) - V'(:))) > 1e-3, 'the reference did not smooth');
  check (rel_err (out.normals, ref.normals) < 1e-6, 'normals wrong');
end

function trunsavel_row (s)
  % Nodes (x, y): 1 (0,0) 2 (2,2) 3 (0,2) 4 (2,0) 5 (1,1) 8 (0,1) 9 (2,3)
  xy = [0 0; 2 2; 0 2; 2 0; 1 1; 1 0; 1 3; 0 1; 2 3]' * s;
  got = [trunsavel([1 2], [3 4], xy), trunsavel([1 2], [5 3], xy), trunsavel([1 2], [8 9], xy), ...
         trunsavel([1 4], [6 7], xy)];
  check (isequal (double (got), [1 0 0 0]), sprintf ('crossings %s', mat2str (double (got))));
end

function dravestil_row (g, s)
  nodes = g.nodes;
  nodes(1:3, :) *= s;
  d = dravestil (nodes, g.edges1, 1, [0.9375 0.9375 0.7]);
  want = dravestil (g.nodes, g.edges1, 1, [0.9375 0.9375 0.7]) * s;
  check (rel_err (d, want) < 1e-12, sprintf ('distances off by %g', rel_err (d, want)));
end

function mulverac_row (X, f, s)
  Y = mulverac (X * s, f);
  C = X - mean (X);
  k = (0:rows (X) - 1)';
  want = (C' * exp (1i * k * f)) ./ (rows (X) * sqrt (sum (C .^ 2))');
  check (rel_err (Y, want) < 1e-12, sprintf ('projection off by %g', rel_err (Y, want)));
end

function grevalost_row (s)
  L = zeros (5, 4, 4);
  L(2:4, 2:3, 2:3) = 1;
  L(3, 3, 3) = 0;
  out = grevalost (L, [1 2 0.5] * s);
  ref = grevalost (L, [1 2 0.5]);
  check (rel_err (out.vertices, ref.vertices * s) < 1e-6, ...
         sprintf ('vertices off by %g', rel_err (out.vertices, ref.vertices * s)));
  check (isequal (out.triangles, ref.triangles), 'triangles differ');
  check (rel_err (out.normals, ref.normals) < 1e-6, 'normals wrong');
end

function yestrumal_row (dt6, algorithm, s)
  % Power-of-two scales: the tensors scale exactly, so the fibres must be
  % the same point for point (the isotropic voxels' eigenvectors included).
  seeds = [22 15 2; 14.5 7.1 1.5; 9.3 18.2 2.7]';
  args = {seeds, [1; 1.2; 0.9], algorithm, 1, 0.6, 0.2, 40, 0.2, [0.5 48]};
  [~, f] = evalc ('yestrumal (dt6 * s, args{:})');
  [~, ref] = evalc ('yestrumal (dt6, args{:})');
  check (isequal (f, ref), 'fibres differ');
end

function T = circular (x, y)
  % Fibres on circles about (14.5, 15.2) in an annulus; isotropic elsewhere.
  r = hypot (x - 14.5, y - 15.2);
  if (r < 4 || r > 11)
    T = 0.5 * eye (3);
  else
    e = [-(y - 15.2); x - 14.5; 0.15] / norm ([-(y - 15.2); x - 14.5; 0.15]);
    T = 0.3 * eye (3) + 0.9 * (e * e');
  end
end

% --- the table ---

[F, V] = irregular_mesh (6, 3);
[Ft, Vt] = torus_mesh (8, 6, 3, 1);
Ne = holbrenik (Ft(:, 1), Ft(:, 2), Ft(:, 3), Vt(:, 1), Vt(:, 2), Vt(:, 3));
rand ('state', 7);
src = 2 * rand (3, 40) - 1;
dest = 2 * rand (3, 60) - 1;
tensors = {[4 2 1 .5 .2 .1], [1 1 1 0 0 0], [3 -1 2 .7 -.4 1e-3], [1e-9 1 -2 0 .5 0]};

graph = random_gray_graph (60, 2);
X = randn (40, 5);
dt6 = zeros (30, 30, 5, 6);
for z = 1:5
  for y = 1:30
    for x = 1:30
      T = circular (x - 1, y - 1);
      dt6(x, y, z, :) = [T(1,1) T(2,2) T(3,3) T(1,2) T(1,3) T(2,3)];
    end
  end
end
scales = [1 1e78 1e-78 1e160 1e-160 1e-300];
table = {};
for s = scales
  table(end + 1, :) = {'tivanorel', s, @() tivanorel_row (F, V, s)};
  table(end + 1, :) = {'palmerusk', s, @() palmerusk_row (F, V, s)};
  table(end + 1, :) = {'kesprivan', s, @() kesprivan_row (Ft, Vt, Ne, s)};
  table(end + 1, :) = {'goskaveld', s, @() goskaveld_row (src, dest, s)};
  table(end + 1, :) = {'ferumbalt', s, @() ferumbalt_row (dest, src, s)};
  for k = 1:numel (tensors)
    table(end + 1, :) = {sprintf('quenmarot %d', k), s, @() quenmarot_row (tensors{k}, s)};
  end
  table(end + 1, :) = {'trunsavel', s, @() trunsavel_row (s)};
  table(end + 1, :) = {'dravestil', s, @() dravestil_row (graph, s)};
  table(end + 1, :) = {'mulverac', s, @() mulverac_row (X, [0.1 0.7 2], s)};
  if (exist ('lumtravic') == 3)
    table(end + 1, :) = {'lumtravic', s, @() lumtravic_row (F, V, s)};
    table(end + 1, :) = {'sendorval', s, @() sendorval_row (F, V, s)};
    table(end + 1, :) = {'grevalost', s, @() grevalost_row (s)};
  end
end
% yestrumal's FA threshold (a norm below 1e-6) and TensorLines' 0.001 are
% absolute: only scales upwards keep the fibres.
for s = [2 ^ 260, 2 ^ 532, 2 ^ 1000]
  for algorithm = [0 2]
    table(end + 1, :) = {sprintf('yestrumal %d', algorithm), s, @() yestrumal_row (dt6, algorithm, s)};
  end
end
% The cases of the report: index 3 is nearest, its squared distance beyond
% the double range; eigenvalues of a tensor at 1e160.
table(end + 1, :) = {'goskaveld far', 1e160, @() check (isequal (goskaveld ([2.9; 0; 0] * 1e160, ...
                                                                [0 1 3; 0 0 0; 0 0 0] * 1e160), 3), 'index')};
table(end + 1, :) = {'goskaveld far Inf', 1e160, @() check (isequal (nthargout (2, @goskaveld, [2.9; 0; 0] * 1e160, ...
                                                                  [0 1 3; 0 0 0; 0 0 0] * 1e160), Inf), 'sqDist')};

failed = {};
for k = 1:rows (table)
  try
    table{k, 3} ();
  catch err
    failed{end + 1} = sprintf ('%s at %g: %s', table{k, 1}, table{k, 2}, err.message);
  end
end

% Results beyond the double range are refused, never returned as NaN or Inf.
refusals = {
  @() quenmarot (reshape ([1 1 1 1 1 1] * 1e308, 1, 1, 1, 6)), 'quenmarot', ...
      'The eigenvalues of tensor 1 of volume 1 are not representable as finite doubles.'
  @() palmerusk (1, 2, 3, [0; 1; 0] * 1e308, [0; 0; 1] * 1e308, [0; 0; 0], 1, [-5 0]), 'palmerusk', ...
      'The smoothed vertex positions are not representable as finite doubles.'
  @() kesprivan (1, 2, 3, [0; 1; 0] * 1e308, [0; 0; 1] * 1e308, [0; 0; 0], 1, -5, {[2; 3]; [3; 1]; [1; 2]}), ...
      'kesprivan', 'The smoothed vertex positions are not representable as finite doubles.'
};
for k = 1:rows (refusals)
  try
    assert_mex_error (refusals{k, 1}, refusals{k, 2}, refusals{k, 3}, 3 - (k == 1));
  catch err
    failed{end + 1} = sprintf ('refusal %d: %s', k, err.message);
  end
end

printf ('%d of %d rows failed\n', numel (failed), rows (table) + rows (refusals));
if (! isempty (failed))
  error ('double range:\n  %s', strjoin (failed, '\n  '));
end
disp ('PASS');
