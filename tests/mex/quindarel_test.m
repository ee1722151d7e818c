% quindarel: crossings around a node's neighbours, against the same loops
% written in Octave over a plain crossing predicate.
1;

function c = crosses (xy, e1, e2)
  p = xy(:, [e1 e2]);
  s1 = (p(2, 1) - p(2, 2)) / (p(1, 1) - p(1, 2));
  s2 = (p(2, 3) - p(2, 4)) / (p(1, 3) - p(1, 4));
  if (s1 == s2 || any (ismember (e1, e2)))
    c = false;
    return;
  end
  d1 = p(:, 2) - p(:, 1);
  d2 = p(:, 4) - p(:, 3);
  st = [d1, -d2] \ (p(:, 3) - p(:, 1));  % p1 + s d1 = p3 + t d2
  c = all (st > 1e-9 & st < 1 - 1e-9);
end

function nb = neighbours (g, k)
  nb = g.edges1(g.nodes(5, k) + (0:g.nodes(4, k) - 1));
end

function flag = reference (g, cur)
  flag = false;
  for a = neighbours (g, cur)
    for b = neighbours (g, a)
      for c = neighbours (g, b)
        for d = neighbours (g, a)
          if (crosses (g.nodes(1:2, :), [a d], [b c]))
            flag = true;
            return;
          end
        end
      end
    end
  end
end

function g = nearest_neighbour_graph (n, seed)
  % Each node joined both ways to its 2 nearest: a few edges cross.
  rand ('state', seed);
  xy = rand (2, n);
  d = (xy(1, :)' - xy(1, :)) .^ 2 + (xy(2, :)' - xy(2, :)) .^ 2;
  d(logical (eye (n))) = Inf;
  [~, order] = sort (d, 2);
  A = sparse (repmat ((1:n)', 1, 2), order(:, 1:2), 1, n, n);
  A = (A + A') > 0;
  g.nodes = [xy; zeros(6, n)];
  g.edges1 = [];
  for k = 1:n
    nb = find (A(:, k))';
    g.nodes(4:5, k) = [numel(nb); numel(g.edges1) + 1];
    g.edges1 = [g.edges1, nb(randperm (numel (nb)))];
  end
end

counts = [0 0];
for seed = 1:3
  g = nearest_neighbour_graph (60, seed);
  for k = 1:60
    expected = reference (g, k);
    assert (quindarel (k, g.nodes, g.edges1), double (expected), sprintf ('seed %d node %d', seed, k));
    counts(expected + 1) += 1;
  end
end
assert (all (counts > 10));  % both outcomes were tested

% A square 1-2-3-4 with its diagonal 1-3: no crossing; adding 2-4 crosses it.
xy = [0 1 1 0; 0 0 1 1];
nodes = [xy; zeros(6, 4)];
nodes(4:5, :) = [3 2 3 2; 1 4 6 9];
edges = [2 3 4, 1 3, 1 2 4, 1 3];
assert (quindarel (1, nodes, edges), 0);
crossed = nodes;
crossed(4:5, :) = [3 3 3 3; 1 4 7 10];
assert (quindarel (1, crossed, [2 3 4, 1 3 4, 1 2 4, 1 2 3]), 1);
% curNode at or below 0 names no node; so does a neighbour entry of 0.
assert (quindarel (0, crossed, [2 3 4, 1 3 4, 1 2 4, 1 2 3]), 0);
assert (quindarel (-3, crossed, [2 3 4, 1 3 4, 1 2 4, 1 2 3]), 0);
assert (quindarel (1, crossed, [0 0 0, 1 3 4, 1 2 4, 1 2 3]), 0);
assert (quindarel (1.7, crossed, [2 3 4, 1 3 4, 1 2 4, 1 2 3]'), 1);

m = 'quindarel';
assert_mex_error (@() quindarel (1, nodes), m, ...
  'Incorrect number of input arguments: crossFlag = ksCheckNodeIntersections(curNode,nodes,edges)');
try
  [a, b] = quindarel (1, nodes, edges);
  error ('two outputs accepted');
catch err
  assert (err.message, [m ': Incorrect number of output arguments: crossFlag = ksCheckNodeIntersections(curNode,nodes,edges)']);
end
far = nodes;
far(5, 3) = 9;  % node 3's edges: entries 9..11 of 11, the list's end
assert (quindarel (1, far, [edges 2]), 0);
far(5, 3) = 10;
bad = {
  {5, nodes, edges},                 'curNode(1) = 5 is not a node index in 1..4.'
  {NaN, nodes, edges},               'curNode(1) = nan is not a node index in 1..4.'
  {[], nodes, edges},                'curNode must be a real double node index.'
  {1, nodes, [2 3 5, 1 3, 1 2 4, 1 3]}, 'edges(3) = 5 is not a node index in 1..4.'
  {1, nodes, [2 3 4, 1 0, 1 2 4, 1 3]}, 'edges(5) = 0 is not a node index in 1..4.'
  {1, far, [edges 2]},               'nodes(5, 3) = 10 with nodes(4, 3) = 3 edges runs outside the 11 entries of edges.'
  {1, nodes(1:4, :), edges},         'nodes must be a real double array of at least 5 rows.'
  {1, nodes, [edges; edges]},        'edges must be a real double vector.'
  {1, nodes, int32(edges)},          'edges must be a real double vector.'
};
for k = 1:rows (bad)
  assert_mex_error (@() quindarel (bad{k, 1}{:}), m, bad{k, 2});
end
disp PASS
