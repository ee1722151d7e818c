% spelvadur against page loops of Octave's own *, inv, \, eig and products:
% the check table, broadcasting either side, N-D pages, warnings, NaN pages,
% operands of other classes refused.
1;
randn ('seed', 25);
m = 'spelvadur';

function C = page_loop (f, A, B)
  % f applied page by page, a 2-D operand used for every page of the other.
  pa = size (A)(3:end);
  pb = size (B)(3:end);
  pages = max (prod (pa), prod (pb));
  pdims = pa;
  if (numel (pb) > numel (pa) || (ndims (B) > 2 && ndims (A) == 2))
    pdims = pb;
  end
  for p = 1:pages
    a = A(:, :, min (p, prod (pa)));
    b = B(:, :, min (p, prod (pb)));
    c = f (a, b);
    if (p == 1)
      C = zeros ([size(c), pages]);
    end
    C(:, :, p) = c;
  end
  C = reshape (C, [size(c), pdims]);
end

% --- the check table
assert_mex_error (@() spelvadur (), m, 'Not enough arguments');
assert_mex_error (@() spelvadur (5, 1), m, 'First argument must be the command to use');
assert_mex_error (@() spelvadur ('transpose', 1), m, 'Unknown command');
assert_mex_error (@() spelvadur ('mult', 1), m, 'Two arguments required');
assert_mex_error (@() spelvadur ('mult', 1, 2, 3), m, 'Two arguments required');
assert_mex_error (@() spelvadur ('inv'), m, 'One argument required');
assert_mex_error (@() spelvadur ('eig', 1, 2), m, 'One argument required');
assert_mex_error (@() spelvadur ('mult', randn (2, 2, 3), randn (2, 2, 3, 2)), m, 'Invalid dimensions');
assert_mex_error (@() spelvadur ('mult', randn (2, 2, 3), randn (2, 2, 4)), m, 'Dimensions after 2 must match');
assert_mex_error (@() spelvadur ('backslash', randn (2, 2, 3, 2), randn (2, 2, 3, 1, 2)), m, 'Invalid dimensions');
for c = {'inv', 'eig', 'mprod'}
  assert_mex_error (@() spelvadur (c{1}, randn (2, 3, 2)), m, 'A must be square in first 2 dimensions');
end
assert_mex_error (@() spelvadur ('backslash', randn (3, 2), randn (3, 1)), m, 'A must be square in first 2 dimensions');
assert_mex_error (@() spelvadur ('mult', randn (2) + 1i, randn (2)), m, 'Complex arguments not yet supported');
assert_mex_error (@() spelvadur ('mult', randn (2), randn (2) + 1i), m, 'Complex arguments not yet supported');
assert_mex_error (@() spelvadur ('inv', randn (2) + 1i), m, 'Complex arguments not yet supported');
assert_mex_error (@() spelvadur ('eig', randn (2) + 1i), m, 'Complex arguments not yet supported');
assert_mex_error (@() spelvadur ('mult', randn (2, 3), randn (2, 3)), m, "Inner dimensions (first 2) don't match");
assert_mex_error (@() spelvadur ('backslash', randn (3), randn (2, 2)), m, 'First dimensions must match');
% Square is checked before complexity, complexity before the inner dimensions.
assert_mex_error (@() spelvadur ('inv', randn (2, 3) + 1i), m, 'A must be square in first 2 dimensions');
assert_mex_error (@() spelvadur ('mult', randn (2, 3) + 1i, randn (2)), m, 'Complex arguments not yet supported');
% Operands of other classes are refused, not read as doubles.
for bad = {single(eye(2)), int32(eye(2)), true(2), sparse(eye(2)), 'ab', {1}}
  assert_mex_error (@() spelvadur ('mult', bad{1}, eye (2)), m, 'A must be a full double array.');
  assert_mex_error (@() spelvadur ('mult', eye (2), bad{1}), m, 'B must be a full double array.');
  assert_mex_error (@() spelvadur ('inv', bad{1}), m, 'A must be a full double array.');
end
% An operand without elements gives a 0 x 0 double before any other check.
for c = {{'mult', zeros(0, 3), randn(4)}, {'mult', randn(2, 2, 3), zeros(2, 0)}, {'inv', zeros(3, 0)}, ...
         {'backslash', single([]), 1}, {'eig', zeros(0, 0, 3)}, {'mprod', zeros(2, 2, 0)}}
  r = spelvadur (c{1}{:});
  assert (isa (r, 'double') && isequal (size (r), [0 0]));
end

% --- version: three lines, no array
text = evalc ('spelvadur (''version'')');
lines = strsplit (strtrim (text), "\n");
assert (numel (lines), 3);
assert (lines{1}, 'SPELVADUR MEX file');
assert (! isempty (regexp (lines{3}, '^\$Revision: [0-9.]+ \$$', 'once')));
assert (evalc ('spelvadur (''version'', 1, 2, 3)'), text);  % no other check applies

% --- mult, broadcasting either side, 4-D pages
A = randn (3, 2, 5);
B = randn (2, 4);
C = spelvadur ('mult', A, B);
assert (size (C), [3 4 5]);
assert_close (C, page_loop (@mtimes, A, B), 1e-13, '3x2x5 by 2x4');
A2 = randn (3, 2);
B3 = randn (2, 4, 5);
assert_close (spelvadur ('mult', A2, B3), page_loop (@mtimes, A2, B3), 1e-13, '3x2 by 2x4x5');
A4 = randn (3, 3, 2, 3);
B4 = randn (3, 2, 2, 3);
assert_close (spelvadur ('mult', A4, B4), page_loop (@mtimes, A4, B4), 1e-13, '4-D pages');
A7 = randn (7, 1, 2, 2);
B7 = randn (1, 6);
assert_close (spelvadur ('mult', A7, B7), page_loop (@mtimes, A7, B7), 1e-13, 'outer products of 4-D pages');
X = randn (4, 5);
Y = randn (5, 3);
assert_close (spelvadur ('mult', X, Y), X * Y, 1e-13, '2-D');

% --- inv
A = randn (4, 4, 6) + 4 * full (eye (4));
assert_close (spelvadur ('inv', A), page_loop (@(a, b) inv (a), A, 1), 1e-12, 'inv');
A = randn (3, 3, 2, 2) + 3 * full (eye (3));
assert_close (spelvadur ('inv', A), page_loop (@(a, b) inv (a), A, 1), 1e-12, 'inv 4-D');
v = randn (1, 1, 10);
assert (spelvadur ('inv', v), 1 ./ v);  % reciprocals
lastwarn ('');
S = cat (3, eye (2), [1 2; 2 4], 2 * eye (2));
R = spelvadur ('inv', S);
assert (lastwarn (), 'Matrix is singular to working precision');
assert (all (isinf (R(:, :, 2)(:))));  % as Octave's inv of a singular matrix
assert_close (R(:, :, [1 3]), cat (3, eye (2), eye (2) / 2), 1e-15, 'pages beside a singular one');
lastwarn ('');
R = spelvadur ('inv', [1 1; 1 1 + 2^-52]);
[msg, id] = lastwarn ();
assert (! isempty (regexp (msg, ['^Matrix is close to singular or badly scaled.\n' ...
                                  '         Results may be inaccurate. RCOND = [0-9]\.[0-9]{6}e[-+][0-9]{2,3}\.$'], 'once')), msg);
assert (all (isfinite (R(:))));

% --- backslash, broadcasting either side
A = randn (3, 3, 4) + 3 * full (eye (3));
B = randn (3, 2, 4);
assert_close (spelvadur ('backslash', A, B), page_loop (@mldivide, A, B), 1e-12, 'backslash');
A2 = randn (3) + 3 * full (eye (3));
assert_close (spelvadur ('backslash', A2, B), page_loop (@mldivide, A2, B), 1e-12, 'backslash, one A');
B2 = randn (3, 5);
assert_close (spelvadur ('backslash', A, B2), page_loop (@mldivide, A, B2), 1e-12, 'backslash, one B');
lastwarn ('');
spelvadur ('backslash', [1 2; 2 4], [1; 1]);
assert (lastwarn (), 'Matrix is singular to working precision');

% --- eig
A = randn (4, 4, 5);
E = spelvadur ('eig', A);
assert (size (E), [4 1 5]);
assert (iscomplex (E));
for p = 1:5
  assert_close (sortrows ([real(E(:, 1, p)), imag(E(:, 1, p))]), sortrows ([real(eig (A(:, :, p))), imag(eig (A(:, :, p)))]), ...
               1e-10, 'eigenvalues');
end
% Complex values also for a page whose eigenvalues are real (Octave narrows an
% array whose imaginary parts are all zero to real, so pair it with a rotation).
E = spelvadur ('eig', cat (3, diag ([1 2]), [0 1; -1 0]));
assert (iscomplex (E));
assert (E(:, 1, 1), [1; 2]);
assert_close (E(:, 1, 2), [1i; -1i], 1e-15, 'rotation');
[V, D] = spelvadur ('eig', A);
assert (size (V), [4 4 5]);
assert (size (D), [4 4 5]);
pairs = 0;
for p = 1:5
  a = A(:, :, p);
  v = V(:, :, p);
  d = D(:, :, p);
  assert (isdiag (d));
  assert_close (a * v, v * d, 1e-10, 'A V = V D');
  for l = find (imag (diag (d)) > 0)'
    assert (v(:, l + 1), conj (v(:, l)));  % conjugate pair columns
    pairs += 1;
  end
end
assert (pairs > 0);
% A page holding NaN or Inf gives NaN values and vectors with one warning.
lastwarn ('');
A = cat (3, [2 1; 1 2], [NaN 1; 1 1], [Inf 0; 0 1], [0 1; -1 0]);
[V, D] = spelvadur ('eig', A);
assert (lastwarn (), 'Pages holding NaN or Inf, or whose eigenvalues did not converge, have NaN eigenvalues and vectors.');
assert (all (isnan (V(:, :, 2:3)(:))) && all (isnan (diag (D(:, :, 2)))) && all (isnan (diag (D(:, :, 3)))));
assert_close (sort (diag (D(:, :, 1))), [1; 3], 1e-14, 'finite page beside NaN pages');
E = spelvadur ('eig', A);
assert (all (isnan (E(:, 1, 2))));

% --- mprod
A = randn (2, 2, 1);
assert (spelvadur ('mprod', A), A);
A = randn (2, 2, 3, 4);
P = spelvadur ('mprod', A);
assert (size (P), [2 2 4]);
for g = 1:4
  assert_close (P(:, :, g), A(:, :, 1, g) * A(:, :, 2, g) * A(:, :, 3, g), 1e-13, 'mprod');
end
A = randn (3, 3, 4) + 1i * randn (3, 3, 4);
P = spelvadur ('mprod', A);
assert_close (P, A(:, :, 1) * A(:, :, 2) * A(:, :, 3) * A(:, :, 4), 1e-12, 'complex mprod');
A = randn (2, 2, 3, 4) + 1i * randn (2, 2, 3, 4);
P = spelvadur ('mprod', A);
assert (size (P), [2 2 4]);
for g = 1:4
  assert_close (P(:, :, g), A(:, :, 1, g) * A(:, :, 2, g) * A(:, :, 3, g), 1e-13, 'complex mprod 4-D');
end
Z = randn (2) + 1i * randn (2);
assert (spelvadur ('mprod', Z), Z);

disp PASS
