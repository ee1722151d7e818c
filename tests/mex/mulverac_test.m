% mulverac against (Xc.' * exp(1i * k * f)) ./ (M * s.'), its checks, a
% constant column, f as a row or a column.
1;
randn ('seed', 25);
m = 'mulverac';
X = randn (50, 4);
f = [0.1 0.7 2];
assert_mex_error (@() mulverac (X), m, 'Two input arguments required!');
assert_mex_error (@() mulverac (X, f, 1), m, 'Two input arguments required!');
assert_mex_error (@() mulverac (X, f), m, 'At least one output argument required');
assert_mex_error (@() mulverac (X, f), m, 'At least one output argument required');
try
  Y = mulverac ([], f);
  error ('empty X accepted');
catch err
  assert (err.message, [m ': Input arguments must be nonempty.']);
end
function check (f, expected)
  try
    Y = f ();
    error ('no error (expected %s)', expected);
  catch err
    assert (err.message, ['mulverac: ' expected]);
  end
end
check (@() mulverac (X, zeros (1, 0)), 'Input arguments must be nonempty.');
check (@() mulverac (single (X), f), 'Input must be of type double.');
check (@() mulverac (int16 (X), f), 'Input must be of type double.');
check (@() mulverac (sparse (X), f), 'Input must be a full (not sparse) double array.');
check (@() mulverac (X, single (f)), 'Frequencies must be a full double array.');
check (@() mulverac (X, sparse (f)), 'Frequencies must be a full double array.');
check (@() mulverac (X, true (1, 3)), 'Frequencies must be a full double array.');

function Y = reference (X, f)
  M = rows (X);
  k = (0:M - 1)';
  Xc = X - mean (X);
  s = sqrt (sum (Xc .^ 2));
  Y = (Xc.' * exp (1i * k * f(:).')) ./ (M * s.');
end

for c = {{randn(50, 4), [0.1 0.7 2]}, {randn(64, 1), 0.3}, {randn(7, 9) * 1e3 + 5, [0; 1; 2; 3]}, ...
         {randn(128, 3), linspace(0, pi, 16)}}
  [X, f] = c{1}{:};
  Y = mulverac (X, f);
  R = reference (X, f);
  assert (iscomplex (Y));
  assert (size (Y), [columns(X) numel(f)]);
  assert (max (abs (Y(:) - R(:))) < 1e-13 * max (1, max (abs (R(:)))));
end
% f as a row or a column gives the same; a matrix f takes its first column.
X = randn (30, 3);
assert (mulverac (X, [0.2 0.5 0.9]), mulverac (X, [0.2; 0.5; 0.9]));
assert (mulverac (X, [0.2 1; 0.5 2]), mulverac (X, [0.2; 0.5]));
% A constant column divides 0 by 0: NaN, the other columns as usual.
X = [randn(20, 1), 5 * ones(20, 1), randn(20, 1)];
Y = mulverac (X, [0.4 1.1]);
assert (all (isnan (Y(2, :))));
assert (all (isfinite (Y([1 3], :)(:))));
disp PASS
