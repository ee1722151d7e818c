% dravoline: points on the unit sphere by Coulomb-energy descent.
1;

function E = energy (P)
  E = 0;
  for i = 1:columns (P)
    E += sum (1 ./ sqrt (sum ((P(:, i+1:end) - P(:, i)) .^ 2, 1)));
  end
end

% For 3 and 6 points the antipodal sets are the octahedron (9.9853) and the
% icosahedron (49.1653); the first energy printed is that of all 2n points.
for c = {3, 9.9853; 6, 49.1653}'
  [n, target] = deal (c{:});
  [text, message] = capture_output (sprintf ('P = dravoline (%d);', n));
  assert (message, '');
  assert (size (P), [3 n]);
  assert (sqrt (sum (P .^ 2, 1)), ones (1, n), 1e-12);
  assert (energy ([P -P]), target, 1e-3);
  tokens = regexp (text, '^\nProcessing (\d+) points\.\.\.(\.+)\nFinal couloumb energy: ([\d.]+) \(([\d.]+) before rotation\)\.\n\n\nFinal couloumb energy after dipole elimination: ([\d.]+)\.\n\n$', 'tokens', 'once');
  assert (numel (tokens), 5, text);
  assert (str2double (tokens{1}), 2 * n);
  assert (numel (tokens{2}) >= 1 && numel (tokens{2}) <= 20);  % a dot every 100 steps
  assert (str2double (tokens{3}), target, 1e-3);
  assert (str2double (tokens{4}), target, 1e-3);
  % Dipole elimination: the n points' own energy, no more than the first.
  assert (str2double (tokens{5}), energy (P), 1e-4);
end
% After the rotation, the first point of the antipodal set lay on (1, 0, 0);
% dipole elimination may have flipped it.
assert (abs (P(:, 1)), [1; 0; 0], 1e-12);
% One point: a unit vector.
evalc ('P = dravoline (1.9);');
assert (size (P), [3 1]);
assert (norm (P), 1, 1e-12);

m = 'dravoline';
assert_mex_error (@() dravoline (), m, 'One input required.');
assert_mex_error (@() dravoline (1, 2), m, 'One input required.');
for c = {int32(3), "2\n"; ones(1, 1, 2), "3\n"; {3}, "2\n"; single(3), "2\n"}'
  [text, message] = capture_output ('dravoline (c{1});');
  assert ({text, message}, {c{2}, 'dravoline: Input must be a real scalar array.'});
end
refusal = sprintf ('The number of points must be from 1 to %d.', floor ((2 ^ 31 - 1) / 2));
for n = {0, 0.9, -3, NaN, Inf, 2 ^ 30, []}
  assert_mex_error (@() dravoline (n{1}), m, refusal);
end
disp PASS
