% spelvadur's five commands against Octave page loops of the same built-ins,
% on 10^5 pages of 3 x 3 and 100 pages of 128 x 128.
1;
randn ('seed', 1);

function C = loop_mult (A, B)
  C = zeros (rows (A), columns (B), size (A, 3));
  for p = 1:size (A, 3)
    C(:, :, p) = A(:, :, p) * B(:, :, p);
  end
end
function X = loop_inv (A)
  X = zeros (size (A));
  for p = 1:size (A, 3)
    X(:, :, p) = inv (A(:, :, p));
  end
end
function X = loop_backslash (A, B)
  X = zeros (columns (A), columns (B), size (A, 3));
  for p = 1:size (A, 3)
    X(:, :, p) = A(:, :, p) \ B(:, :, p);
  end
end
function [V, D] = loop_eig (A)
  V = complex (zeros (size (A)));
  D = V;
  for p = 1:size (A, 3)
    [V(:, :, p), D(:, :, p)] = eig (A(:, :, p));
  end
end
function P = loop_mprod (A)
  P = A(:, :, 1);
  for p = 2:size (A, 3)
    P = P * A(:, :, p);
  end
end
function [V, D] = module_eig (A)
  [V, D] = spelvadur ('eig', A);
end

for shape = {[3 100000], [128 100]}
  n = shape{1}(1);
  pages = shape{1}(2);
  A = randn (n, n, pages) + n * repmat (eye (n), 1, 1, pages);  % well conditioned
  B = randn (n, n, pages);
  % mprod on rotations, so that the running product neither grows nor shrinks.
  [Q, ~] = qr (randn (n));
  R = repmat (Q, 1, 1, pages);
  repeats = 3;
  printf ('%d pages of %d x %d\n', pages, n, n);
  cases = {'mult', @() spelvadur ('mult', A, B), @() loop_mult (A, B);
           'inv', @() spelvadur ('inv', A), @() loop_inv (A);
           'backslash', @() spelvadur ('backslash', A, B), @() loop_backslash (A, B);
           'eig (V, D)', @() module_eig (A), @() loop_eig (A);
           'mprod', @() spelvadur ('mprod', R), @() loop_mprod (R)};
  for c = 1:rows (cases)
    t_base = bench_time (cases{c, 3}, repeats);
    t = bench_time (cases{c, 2}, repeats);
    bench_ratio (sprintf ('spelvadur %s, %dx%d', cases{c, 1}, n, n), t, ['an Octave page loop of ' cases{c, 1}], t_base);
  end
end
