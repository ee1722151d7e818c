% sendorval: smoothing and normals.
1;
function s = noisy_sphere (seed)
  [v, f] = uv_sphere (16, 24);
  rand ('seed', seed);
  v = v .* (1 + 0.05 * (rand (1, columns (v)) - 0.5));
  s = struct ('vertices', v, 'triangles', f);
end
function r = radii (s)
  r = sqrt (sum (s.vertices .^ 2, 1));
end

s = noisy_sphere (1);
n = columns (s.vertices);

% No iterations: the vertices stay, the normals are computed (unit, outward).
out = sendorval (setfield (s, 'smooth_iterations', 0));
assert (fieldnames (out)', {'triangles', 'normals', 'vertices', 'colors'});
assert (out.vertices, s.vertices);
assert (out.triangles, s.triangles);
assert (sqrt (sum (out.normals .^ 2, 1)), ones (1, n), 1e-6);  % VTK computes them in single precision
assert (all (dot (out.normals, out.vertices) > 0));
assert (out.colors, repmat ([192; 192; 192; 255], 1, n));

% Colours come back as they came in, alpha too.
c = [mod(0:n-1, 256); repmat([7; 8; 9], 1, n)];
out = sendorval (setfield (s, 'colors', c));
assert (out.colors, c);

% Laplacian against windowed sinc, 20 iterations of 0.1 each: the Laplacian
% shrinks the sphere, the sinc filter keeps its size and takes the noise out.
lap = sendorval (s);
sinc = sendorval (setfield (s, 'smooth_sinc_method', 1));
assert (mean (radii (lap)) < 0.97 * mean (radii (s)));
assert (abs (mean (radii (sinc)) - mean (radii (s))) < 0.01 * mean (radii (s)));
assert (std (radii (sinc)) < 0.7 * std (radii (s)));
% The relaxation is the sinc filter's pass band: another one, another surface.
other = sendorval (setfield (setfield (s, 'smooth_relaxation', 1.5), 'smooth_sinc_method', 1));
assert (max (abs (other.vertices(:) - sinc.vertices(:))) > 1e-4);
% And the Laplacian's relaxation factor: a larger one shrinks more.
assert (mean (radii (sendorval (setfield (s, 'smooth_relaxation', 0.5)))) < 0.9 * mean (radii (lap)));

% Checks; bad indices are refused before VTK reads them, and the host goes on.
assert_mex_error (@() sendorval (), 'sendorval', 'This function should take at least one argument');
assert_mex_error (@() sendorval ('mesh'), 'sendorval', 'The first argument should be a structure');
assert_mex_error (@() sendorval (rmfield (s, 'triangles')), 'sendorval', ...
                  'The first argument should have a field named triangles');
for bad = [n, -1, NaN, 1e12]
  t = s.triangles;
  t(2, 5) = bad;
  assert_mex_error (@() sendorval (setfield (s, 'triangles', t)), 'sendorval', ...
                    'The field triangles must hold 0-based vertex indices below the number of vertices');
  assert (columns (sendorval (s).vertices), n);
end
assert_mex_error (@() sendorval (setfield (s, 'smooth_relaxation', -Inf)), 'sendorval', ...
                  'The field smooth_relaxation must be a finite number');
disp PASS
