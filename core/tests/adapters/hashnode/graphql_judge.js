// Judges GraphQL requests with the reference implementation (npm graphql): each document must parse, validate
// against the schema written from Hashnode's API documentation, and take its variables as the schema types them.
// Reads {"schema": <path>, "requests": [{"query", "variables"}]} on stdin; prints one verdict per request,
// {"operation", "errors": [...]}, no errors meaning the request is one Hashnode's schema accepts.
const fs = require('node:fs');
const { buildSchema, parse, validate, getOperationAST } = require('graphql');
const { getVariableValues } = require('graphql/execution/values');

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  const { schema: schemaPath, requests } = JSON.parse(input);
  const schema = buildSchema(fs.readFileSync(schemaPath, 'utf8'));
  const verdicts = requests.map(({ query, variables }) => {
    let document;
    try {
      document = parse(query);
    } catch (e) {
      return { operation: null, errors: [`parse: ${e.message}`] };
    }
    const errors = validate(schema, document).map((e) => `validate: ${e.message}`);
    const operation = getOperationAST(document);
    if (!operation) return { operation: null, errors: [...errors, 'no single operation'] };
    if (errors.length === 0) {
      const coerced = getVariableValues(schema, operation.variableDefinitions || [], variables || {});
      for (const e of coerced.errors || []) errors.push(`variables: ${e.message}`);
    }
    return { operation: operation.name ? operation.name.value : null, errors };
  });
  process.stdout.write(JSON.stringify(verdicts));
});
