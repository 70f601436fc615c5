export * from "../finance/document";
