% quenmarot: eigenvectors and eigenvalues of tensor volumes, largest first.
1;
function T = tensor_of (d)
  T = [d(1) d(4) d(5); d(4) d(2) d(6); d(5) d(6) d(3)];
end
function d = components_of (T)
  d = [T(1,1) T(2,2) T(3,3) T(1,2) T(1,3) T(2,3)];
end

% Against eig on random tensors of three volumes (5-D input).
rand ('seed', 3);
X = 4; Y = 3; Z = 2; N = 3;
data = zeros (X, Y, Z, 6, N);
for n = 1:N
  for i = 1:X*Y*Z
    A = randn (3);
    [x, y, z] = ind2sub ([X Y Z], i);
    data(x, y, z, :, n) = components_of ((A + A') * 10^randi ([-4 2]));
  end
end
% Repeated eigenvalues in a few voxels: rotated diag(1, 1, 3), identity, zero.
[Q, ~] = qr (randn (3));
data(1, 1, 1, :, 1) = components_of (Q * diag ([1 1 3]) * Q');
data(2, 1, 1, :, 1) = components_of (eye (3));
data(3, 1, 1, :, 2) = 0;
[vec, val] = quenmarot (data);
assert (size (vec), [X Y Z 3 3 N]);
assert (size (val), [X Y Z 3 N]);
for n = 1:N
  for i = 1:X*Y*Z
    [x, y, z] = ind2sub ([X Y Z], i);
    T = tensor_of (squeeze (data(x, y, z, :, n)));
    V = reshape (vec(x, y, z, :, :, n), 3, 3);
    D = squeeze (val(x, y, z, :, n))';
    e = sort (eig (T), 'descend')';
    scale = max (abs (e)) + realmin;
    assert (max (abs (D - e)) <= 1e-12 * scale, sprintf ('values of voxel %d, volume %d', i, n));
    assert (all (diff (D) <= 0));
    assert (norm (V' * V - eye (3)) < 1e-12);
    % A V = V D; where values are distinct, each vector equals eig's up to sign.
    assert (norm (T * V - V * diag (D)) <= 1e-12 * scale);
    assert (norm (V * diag (D) * V' - T) <= 1e-12 * scale);
    [E, L] = eig (T);
    [l, order] = sort (diag (L), 'descend');
    E = E(:, order);
    for j = 1:3
      others = abs (l([1:j-1, j+1:3]) - l(j));
      if (all (others > 1e-6 * scale))
        assert (min (norm (V(:, j) - E(:, j)), norm (V(:, j) + E(:, j))) < 1e-9);
      end
    end
  end
end

% diag(1, 3, 2): values 3, 2, 1 along y, z, x.
[vec, val] = quenmarot (reshape ([1 3 2 0 0 0], 1, 1, 1, 6));
assert (size (vec), [1 1 1 3 3]);  % 4-D input: the trailing N drops
assert (size (val), [1 1 1 3]);
assert (squeeze (val)', [3 2 1]);
assert (abs (reshape (vec, 3, 3)), [0 0 1; 1 0 0; 0 1 0]);

% A 4-D volume gives X x Y x Z x 3 x 3 and X x Y x Z x 3.
[vec, val] = quenmarot (data(:, :, :, :, 2));
assert (size (vec), [X Y Z 3 3]);
assert (size (val), [X Y Z 3]);
[vec5, val5] = quenmarot (data);
assert (vec, vec5(:, :, :, :, :, 2));
assert (val, val5(:, :, :, :, 2));

% Checks in order, texts verbatim; the dimension count is printed first.
assert_mex_error (@() quenmarot (), 'quenmarot', 'One input required.');
assert_mex_error (@() quenmarot (data, data), 'quenmarot', 'One input required.');
assert_mex_error (@() quenmarot (data), 'quenmarot', 'Two outputs required.');
function [a, b, c] = three_outputs (d)
  [a, b, c] = quenmarot (d);
end
assert_mex_error (@() three_outputs (data), 'quenmarot', 'Two outputs required.');
bad = {zeros(2, 2, 6), 3; single(data), 5; complex(data), 5; zeros(1, 1, 1, 6, 2, 2), 6; zeros(4, 6), 2};
for k = 1:rows (bad)
  input = bad{k, 1};
  [text, message] = capture_output ('[v, l] = quenmarot (input);');
  assert (text, sprintf ("%d\n", bad{k, 2}));
  assert (message, 'quenmarot: Tensor data must be a real XxYxZx6xN array.');
end
[text, message] = capture_output ('[v, l] = quenmarot (zeros (2, 2, 2, 5));');
assert (text, '');
assert (message, 'quenmarot: Tensor data must be a real XxYxZx6xN array (ie. 6 elements per voxel).');

% No voxels: empty outputs of the right shape.
[vec, val] = quenmarot (zeros (0, 2, 2, 6));
assert (size (vec), [0 2 2 3 3]);
assert (size (val), [0 2 2 3]);
disp PASS
