% mulverac against the Octave form (Xc.' * exp (1i * k * f)) ./ (M * s.'),
% X 4096 x 256, 64 frequencies.
1;
randn ('seed', 1);
X = randn (4096, 256);
f = linspace (0.01, pi, 64);
function Y = octave_projection (X, f)
  M = rows (X);
  k = (0:M - 1)';
  Xc = X - mean (X);
  s = sqrt (sum (Xc .^ 2));
  Y = (Xc.' * exp (1i * k * f)) ./ (M * s.');
end
function Y = module_projection (X, f)
  Y = mulverac (X, f);  % the module asks for an output
end
want = octave_projection (X, f);
got = mulverac (X, f);
assert (max (abs (got(:) - want(:))) < 1e-12);
t_base = bench_time (@() octave_projection (X, f), 9);
t = bench_time (@() module_projection (X, f), 9);
bench_ratio ('mulverac 4096x256 at 64 frequencies', t, '(Xc.'' * exp (1i * k * f)) ./ (M * s.'')', t_base);
